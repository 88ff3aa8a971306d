// The gallery's own words.
export const TEXTES = {
  titre: "NorvelPhotos",
  sousTitre: "Vos images et vidéos, rangées par mois.",
  /** `plus`: more follow that are not counted yet. */
  compte: (n: number, plus = false) => `${plus ? "Plus de " : ""}${n} ${n > 1 ? "photos et vidéos" : "photo et vidéo"}`,
  plusPetites: "Vignettes plus petites",
  plusGrandes: "Vignettes plus grandes",
  chargementImpossible: "Vos photos n’ont pas pu être chargées",
  aucune: "Aucune photo",
  aucuneDescription: "Déposez vos images dans votre Cloud : elles apparaîtront ici, rangées par mois.",
  ouvrirCloud: "Ouvrir Cloud",
  chargement: "Chargement…",
  video: "Vidéo",
  position: (rang: number, total: number, plus = false) => `${rang} sur ${plus ? "plus de " : ""}${total}`,
  precedente: "Photo précédente",
  suivante: "Photo suivante",
  sansApercu: "Le serveur ne fournit pas d’aperçu pour ce fichier.",
  apercuIndisponible: "Aperçu indisponible.",
} as const;
