// When the program asks its update channel by itself, and how a long silence of that channel
// becomes visible: a failing check says nothing, seven days without any success say so.

export const DELAI_DEMARRAGE_MS = 3_000;
export const INTERVALLE_MS = 21_600_000;
export const SILENCE_ALARMANT_MS = 604_800_000;
export const CLE_DERNIER_SUCCES = "norvel.maj.dernierSucces";

const JOUR_MS = 86_400_000;

type Lecture = Pick<Storage, "getItem">;
type Ecriture = Pick<Storage, "setItem">;

/** The last successful check; a missing, unreadable, zero or negative value is none. */
export function lireDernierSucces(storage: Lecture | undefined): number | null {
  let text: string | null;
  try {
    text = storage?.getItem(CLE_DERNIER_SUCCES) ?? null;
  } catch {
    return null;
  }
  if (text === null || !/^\s*\d+\s*$/.test(text)) return null;
  const value = Number.parseInt(text, 10);
  return Number.isSafeInteger(value) && value > 0 ? value : null;
}

export function noterSucces(storage: Ecriture | undefined, instant: number): void {
  try {
    storage?.setItem(CLE_DERNIER_SUCCES, String(Math.trunc(instant)));
  } catch {
    // A storage that refuses: the next start checks again, which is harmless.
  }
}

/** A machine that never succeeded checks at once; otherwise every six hours. */
export function doitVerifier(dernier: number | null, now: number): boolean {
  return dernier === null || now - dernier >= INTERVALLE_MS;
}

/** Whole days without a success once seven have passed; null before, or without any success. */
export function joursDeSilence(dernier: number | null, now: number): number | null {
  if (dernier === null || now - dernier < SILENCE_ALARMANT_MS) return null;
  return Math.floor((now - dernier) / JOUR_MS);
}
