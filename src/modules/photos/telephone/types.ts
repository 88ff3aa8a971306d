// What the phone's native side answers to the photo commands (never produced on a desktop).
export interface EtatSauvegarde {
  readonly permission: boolean;
  readonly accesPartiel: boolean;
  readonly videosLisibles: boolean;
  readonly reglages: {
    readonly actif: boolean;
    readonly wifiSeulement: boolean;
    readonly enChargeSeulement: boolean;
    readonly videos: boolean;
    /** The cloud folder. */
    readonly dossier: string;
  };
  readonly etat: {
    readonly enCours: boolean;
    readonly envoyees: number;
    readonly restantes: number;
    /** Milliseconds since 1970; 0 when never. */
    readonly dernierPassage: number;
    readonly derniereErreur: string | null;
  };
  /** Photos sent since the beginning. */
  readonly total: number;
}

export type MotifMenage = "permission" | "compte" | "lot-vide" | "android-trop-ancien";

export interface EtatMenage {
  readonly possible: boolean;
  readonly motif: MotifMenage | string | null;
  readonly phase: "repos" | "estimation" | "verification";
  readonly examinees: number;
  readonly aExaminer: number;
  readonly estimation: { readonly nombre: number; readonly octets: number } | null;
  readonly lot: { readonly nombre: number; readonly octets: number; readonly ecartees: number } | null;
}
