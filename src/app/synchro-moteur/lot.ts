// The sending side of folder synchronisation: the register's records in the page's names, the
// destination folders on the cloud, and one batch. A file counts as sent only once the server has
// taken it; the first failure ends the batch and is told.
import { nomValide, type CloudService, type FolderNames, type UploadSource } from "@norvel/core";
import type { Id } from "@norvel/types";

export interface AEnvoyer {
  readonly chemin: string;
  readonly relatif: string;
  readonly dossier: string;
  readonly taille: number;
  readonly modifie: number;
}

export interface DossierAffiche {
  readonly chemin: string;
  readonly nom: string;
  readonly present: boolean;
  readonly envoyes: number;
}

export interface EtatBrut {
  readonly reglages: { readonly actif: boolean; readonly destination: string };
  readonly dossiers: readonly DossierAffiche[];
  readonly total_envoyes: number;
  readonly derniere_erreur: string | null;
  readonly dernier_passage: number;
  readonly ecartes: readonly string[];
}

export interface EtatSynchro {
  readonly reglages: { readonly actif: boolean; readonly destination: string };
  readonly dossiers: readonly DossierAffiche[];
  readonly totalEnvoyes: number;
  readonly derniereErreur: string | null;
  readonly dernierPassage: number;
  readonly ecartes: readonly string[];
}

export interface LecteurFichier {
  lire(chemin: string, taille: number): Pick<UploadSource, "slice">;
}

export interface ResultatLot {
  readonly envoyes: number;
  readonly erreur: string | null;
  /** Paths passed over because the cloud would refuse a name in them. */
  readonly refuses: readonly string[];
}

export type CacheDossiers = Map<string, Id>;

export const DESTINATION_DEFAUT = "/NorvelSuite";

export function normaliserEtat(brut: EtatBrut): EtatSynchro {
  return {
    reglages: { actif: brut.reglages.actif, destination: brut.reglages.destination },
    dossiers: brut.dossiers,
    totalEnvoyes: brut.total_envoyes,
    derniereErreur: brut.derniere_erreur ?? null,
    dernierPassage: brut.dernier_passage,
    ecartes: brut.ecartes ?? [],
  };
}

/** How the scanner writes the reason after a set-aside path; a bare path is a file over 8 GiB. */
export const SEPARATEUR_RAISON = " — ";
export const RAISON_NOM_REFUSE = "son nom contient un caractère que NorvelCloud refuse (\\ : * ? \" < > |)";

export interface Ecarte {
  readonly chemin: string;
  /** Why the cloud cannot take it; null for a file over the size limit. */
  readonly raison: string | null;
}

/**
 * A register entry of `ecartes`. A path may hold the separator, a reason never holds it nor a "/":
 * the last separator splits, unless what follows it is still a path.
 */
export function lireEcarte(entree: string): Ecarte {
  const at = entree.lastIndexOf(SEPARATEUR_RAISON);
  const raison = at > 0 ? entree.slice(at + SEPARATEUR_RAISON.length) : "";
  if (raison === "" || raison.includes("/")) return { chemin: entree, raison: null };
  return { chemin: entree.slice(0, at), raison };
}

const parts = (text: string) => text.split("/").filter((part) => part !== "");

export function segmentsDestination(destination: string, dossier: string, relatif: string): string[] {
  return [...parts(destination), dossier, ...parts(relatif).slice(0, -1)];
}

/** The last path part; the scanner gives paths with "/" on every system this runs on. */
export function nomDe(relatif: string): string {
  return parts(relatif).at(-1) ?? relatif;
}

/** A file set aside because the cloud would refuse its name, or one of its folders' names. */
export function nomRefuse(fichier: Pick<AEnvoyer, "relatif">): boolean {
  return !parts(fichier.relatif).every(nomValide);
}

/** Every page of the parent: past the first 500 entries an existing folder would seem absent, and its creation refused at every pass. */
async function chercherDossier(cloud: CloudService, parentId: Id | null, name: string): Promise<{ readonly id: Id } | undefined> {
  let cursor: string | null = null;
  do {
    const listing = await cloud.list({ parentId, limit: 500, ...(cursor === null ? {} : { cursor }) });
    // A failed listing counts as a folder that is not there: its creation says why.
    if (!listing.ok) return undefined;
    const found = listing.value.items.find((node) => node.kind === "folder" && node.name === name);
    if (found) return found;
    cursor = listing.value.nextCursor;
  } while (cursor !== null);
  return undefined;
}

export async function assurerDossier(cloud: CloudService, segments: readonly string[], cache: CacheDossiers): Promise<Id | null> {
  let parent: Id | null = null;
  let key = "";
  for (const segment of segments) {
    key = `${key}/${segment}`;
    const cached = cache.get(key);
    if (cached !== undefined) {
      parent = cached;
      continue;
    }
    // Looking first gives an existing folder's id, which a refused creation would not.
    const found = await chercherDossier(cloud, parent, segment);
    if (found) {
      cache.set(key, found.id);
      parent = found.id;
      continue;
    }
    const created = await cloud.createFolder(parent, segment);
    if (!created.ok) {
      throw new Error(`Impossible de créer le dossier « ${segment} » sur votre espace : ${created.error.message}`);
    }
    cache.set(key, created.value.id);
    parent = created.value.id;
  }
  return parent;
}

function texte(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  return typeof reason === "string" ? reason : "Erreur inattendue pendant l’envoi.";
}

export async function envoyerLot(
  cloud: CloudService,
  destination: string,
  fichiers: readonly AEnvoyer[],
  lecteur: LecteurFichier,
  marquerEnvoye: (fichier: AEnvoyer) => Promise<void>,
  cache: CacheDossiers,
  interrompu: () => boolean = () => false,
): Promise<ResultatLot> {
  let envoyes = 0;
  const refuses: string[] = [];
  // One listing per destination folder and batch, not one per file: a first pass of a large
  // folder would list an ever longer folder before each of its files.
  const folderNames: FolderNames = new Map();
  try {
    for (const fichier of fichiers) {
      if (interrompu()) return { envoyes, erreur: null, refuses };
      // The scanner sets these aside; one that slips through must not stop every later pass.
      if (nomRefuse(fichier)) {
        refuses.push(fichier.chemin);
        continue;
      }
      const name = nomDe(fichier.relatif);
      const parentId = await assurerDossier(cloud, segmentsDestination(destination, fichier.dossier, fichier.relatif), cache);
      const source = lecteur.lire(fichier.chemin, fichier.taille);
      const result = await cloud.upload({
        parentId,
        file: { name, size: fichier.taille, lastModified: fichier.modifie, slice: (start, end) => source.slice(start, end) },
        folderNames,
      });
      if (!result.ok) return { envoyes, erreur: `« ${name} » n’a pas pu être envoyé : ${result.error.message}`, refuses };
      await marquerEnvoye(fichier);
      envoyes += 1;
    }
  } catch (reason) {
    return { envoyes, erreur: texte(reason), refuses };
  }
  return { envoyes, erreur: null, refuses };
}
