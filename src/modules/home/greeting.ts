// The greeting and the day's summary of the home page, in correct French: counts at zero are left
// out, one piece stands alone, several are joined as a sentence would join them.

export function salutation(now: Date): string {
  const hour = now.getHours();
  if (hour < 12) return "Bonjour";
  if (hour < 18) return "Bon après-midi";
  return "Bonsoir";
}

export interface CompteJournee {
  readonly rendezVous: number;
  readonly taches: number;
  readonly nonLus: number;
}

export function resumeJournee({ rendezVous, taches, nonLus }: CompteJournee): string {
  const pieces: string[] = [];
  if (rendezVous > 0) pieces.push(`${rendezVous} rendez-vous`);
  if (taches > 0) pieces.push(taches === 1 ? "1 tâche pour aujourd’hui" : `${taches} tâches pour aujourd’hui`);
  if (nonLus > 0) pieces.push(nonLus === 1 ? "1 message non lu" : `${nonLus} messages non lus`);
  if (pieces.length === 0) return "Rien d’urgent aujourd’hui.";
  if (pieces.length === 1) return `${pieces[0]}.`;
  return `${pieces.slice(0, -1).join(", ")} et ${pieces[pieces.length - 1]}.`;
}
