// The four kinds of document the screen shows, with their own words.
import type { FileKind } from "@norvel/types";

export type TypeDocument = "docs" | "sheet" | "slide" | "pdf";

export interface ConfigType {
  readonly titre: string;
  readonly phraseEditable: string;
  readonly phraseSansEdition: string;
  readonly familles: readonly FileKind[];
  /** Without dot, in order of preference; none: a file of this kind is not created empty. */
  readonly extensions: readonly string[];
  readonly bouton: string | null;
  readonly aVenir: string;
}

const A_VENIR_BUREAUTIQUE = "Les commentaires et l’historique des versions restent à brancher.";

export const CONFIG: Readonly<Record<TypeDocument, ConfigType>> = {
  docs: {
    titre: "NorvelDocs",
    phraseEditable: "Retrouvez, ouvrez et modifiez vos documents.",
    phraseSansEdition: "Retrouvez vos documents. L’édition demande une action côté serveur.",
    familles: ["document", "text"],
    extensions: ["docx", "odt"],
    bouton: "Nouveau document",
    aVenir: A_VENIR_BUREAUTIQUE,
  },
  sheet: {
    titre: "NorvelSheet",
    phraseEditable: "Retrouvez, ouvrez et modifiez vos tableurs.",
    phraseSansEdition: "Retrouvez vos tableurs. L’édition demande une action côté serveur.",
    familles: ["spreadsheet"],
    extensions: ["xlsx", "ods"],
    bouton: "Nouveau classeur",
    aVenir: A_VENIR_BUREAUTIQUE,
  },
  slide: {
    titre: "NorvelSlide",
    phraseEditable: "Retrouvez, ouvrez et modifiez vos présentations.",
    phraseSansEdition: "Retrouvez vos présentations. L’édition demande une action côté serveur.",
    familles: ["presentation"],
    extensions: ["pptx", "odp"],
    bouton: "Nouvelle présentation",
    aVenir: "La projection depuis l’application reste à écrire.",
  },
  pdf: {
    titre: "NorvelPDF",
    phraseEditable: "Retrouvez et ouvrez vos PDF.",
    phraseSansEdition: "Retrouvez vos PDF.",
    familles: ["pdf"],
    extensions: [],
    bouton: null,
    aVenir: "L’annotation, le surlignage, la signature, la fusion, la séparation et la réorganisation des pages arriveront ensuite.",
  },
};

/** The navigation's "kind"; the module "pdf" reached without one is the PDF kind. */
export function typeDocument(kind: string | undefined, module: string): TypeDocument {
  if (kind === "docs" || kind === "sheet" || kind === "slide" || kind === "pdf") return kind;
  return module === "pdf" ? "pdf" : "docs";
}

export const TEXTES = {
  cree: "Document créé",
  creationImpossible: "Impossible de créer ce document",
  creeNonOuvert: "Document créé, mais pas ouvert",
  creeNonOuvertDetail: (chemin: string, raison: string) =>
    `${chemin} est créé, mais le navigateur ne l’a pas ouvert (${raison}). Il figure dans la liste : ouvrez-le d’un clic.`,
  ouvertureImpossible: "Impossible d’ouvrir ce document",
  chargementImpossible: "Vos documents n’ont pas pu être chargés",
  vide: (titre: string) => `Aucun document dans ${titre}`,
  videDescription: "Déposez un document dans votre Cloud : il apparaîtra ici automatiquement.",
  ouvrirCloud: "Ouvrir Cloud",
  recents: "Documents récents",
  ouvrirDans: (nom: string, editeur: string | null) => `Ouvrir ${nom} dans ${editeur ?? "l’éditeur"}`,
  editionDans: (titre: string) => `L’édition dans ${titre}`,
  serviceEdition: "moteur d’édition côté serveur",
  servicePdf: "moteur PDF",
  serviceCollaboratif: "moteur collaboratif",
} as const;
