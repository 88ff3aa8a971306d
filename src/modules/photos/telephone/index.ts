// The phone-only photo panels of the gallery: automatic back-up and freeing space. They render
// nothing and call nothing anywhere but on a phone.
export { SauvegardeAutomatique } from "./SauvegardeAutomatique";
export { FaireDeLaPlace, LOT } from "./FaireDeLaPlace";
export { COQUE_MUETTE } from "./commandes";
export type { EtatMenage, EtatSauvegarde } from "./types";
