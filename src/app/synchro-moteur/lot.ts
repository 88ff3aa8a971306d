// The sending side of folder synchronisation: the register's records in the page's names, the
// destination folders on the cloud, and one batch. A file counts as sent only once the server has
// taken it; a refusal that would come again for that file sets it aside, and any other failure
// ends the batch and is told.
import { estRaisonNomRefuse, nomValide, raisonNomRefuse, type CloudService, type FolderNames, type UploadOutcome, type UploadSource } from "@norvel/core";
import type { AppError, Id, Result } from "@norvel/types";

export interface AEnvoyer {
  readonly chemin: string;
  readonly relatif: string;
  readonly dossier: string;
  readonly taille: number;
  readonly modifie: number;
  /**
   * Another local file of its tracked folder reaches the same cloud name (names that differ only
   * in Unicode form or blanks at their ends): never taken as already on the cloud. Absent: false.
   */
  readonly homonyme?: boolean;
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
  /**
   * The whole file in one call, read then checked: null when, once read, it is no longer what
   * the walk saw (changed or gone).
   */
  entier(fichier: AEnvoyer): Promise<Blob | null>;
  /** The file's size and time now, or null when it is gone. */
  empreinte(chemin: string): Promise<{ readonly taille: number; readonly modifie: number } | null>;
}

export interface ResultatLot {
  readonly envoyes: number;
  /** Files set aside for a refusal that would come again. */
  readonly ecartes: number;
  /** The failure that stopped the batch; the files after it wait for the next pass. */
  readonly erreur: string | null;
  /** Paths passed over because the cloud would refuse a name in them. */
  readonly refuses: readonly string[];
  /** What the user should hear of files passed over (gone since the walk). */
  readonly notes: readonly string[];
  /** The tracked folder (its `nom`) of the file the batch stopped at, with `erreur`. */
  readonly dossier: string | null;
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
/** The scanner's reason for a name that is not UTF-8, and the register's for a refusal given none. */
const RAISONS_NATIVES = ["son nom n’est pas de l’UTF-8 valide : NorvelCloud ne peut pas le recevoir", "NorvelCloud l’a refusé"];
const DEBUT_RAISON_LECTURE = "il n’a pas pu être lu sur cet ordinateur (";
/** The scanner's reason for a tracked folder that would reach the cloud folder of one tracked before it. */
export const DEBUT_RAISON_HOMONYME = "Un autre dossier synchronisé s’appelle « ";
/** The scanner's reason for a tracked folder whose own name the cloud refuses: "Dossier « nom » : " and the cloud's sentence. */
const RAISON_DOSSIER = /^Dossier « [^/]+ » : (.+)$/u;

/** A reason this program writes after a set-aside path. */
function raisonConnue(raison: string): boolean {
  if (raisonsConnues().has(raison) || raison.startsWith(DEBUT_RAISON_LECTURE) || raison.startsWith(DEBUT_RAISON_HOMONYME)) return true;
  if (estRaisonNomRefuse(raison)) return true;
  const dossier = RAISON_DOSSIER.exec(raison);
  return dossier !== null && estRaisonNomRefuse(dossier[1]!);
}

export interface Ecarte {
  readonly chemin: string;
  /** Why the cloud cannot take it; null for a file over the size limit. */
  readonly raison: string | null;
}

/**
 * A register entry of `ecartes`. A file's name may hold the separator ("Mariage — version
 * longue.mkv", over 8 GiB, is a bare path): only a reason this program writes, after a
 * separator, makes the entry a path and a reason.
 */
export function lireEcarte(entree: string): Ecarte {
  for (let at = entree.lastIndexOf(SEPARATEUR_RAISON); at > 0; at = entree.lastIndexOf(SEPARATEUR_RAISON, at - 1)) {
    const raison = entree.slice(at + SEPARATEUR_RAISON.length);
    if (raisonConnue(raison)) return { chemin: entree.slice(0, at), raison };
  }
  return { chemin: entree, raison: null };
}

/** Why a name of this path cannot go to the cloud, in French: the deepest refused part's reason. */
export function raisonDuChemin(chemin: string): string | null {
  const segments = parts(chemin);
  for (let i = segments.length - 1; i >= 0; i -= 1) {
    const raison = raisonNomRefuse(segments[i]!);
    if (raison === null) continue;
    return i === segments.length - 1 ? raison : `Dossier « ${segments[i]!} » : ${raison}`;
  }
  return null;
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

/** A name as the cloud keeps it: trimmed, and in one Unicode form (the server stores NFC). */
export function nomCloud(name: string): string {
  return name.trim().normalize("NFC");
}

/** A listing or creation that failed because a cached folder is no longer where it was. */
export function dossierDisparu(error: AppError): boolean {
  const status = error.details?.["status"];
  return status === 404 || status === 409;
}

class DossierPerdu extends Error {}

/** What a parent folder holds, by name as the cloud keeps names: its folders' ids, and its files. */
interface Contenu {
  readonly dossiers: Map<string, Id>;
  readonly fichiers: Set<string>;
}

/** Every page of the parent: past the first 500 entries an existing folder would seem absent, and its creation refused at every pass. */
async function lireContenu(cloud: CloudService, parentId: Id | null): Promise<Contenu | undefined> {
  let cursor: string | null = null;
  const contenu: Contenu = { dossiers: new Map(), fichiers: new Set() };
  do {
    const listing = await cloud.list({ parentId, limit: 500, ...(cursor === null ? {} : { cursor }) });
    if (!listing.ok) {
      // The parent itself is gone: its cached id must not be used again.
      if (parentId !== null && dossierDisparu(listing.error)) throw new DossierPerdu(listing.error.message);
      // Any other failed listing counts as a folder that is not there: its creation says why.
      return undefined;
    }
    for (const node of listing.value.items) {
      const name = nomCloud(node.name);
      if (node.kind === "folder") {
        if (!contenu.dossiers.has(name)) contenu.dossiers.set(name, node.id);
      } else {
        contenu.fichiers.add(name);
      }
    }
    cursor = listing.value.nextCursor;
  } while (cursor !== null);
  return contenu;
}

async function chercherDossier(cloud: CloudService, parentId: Id | null, name: string): Promise<{ readonly id: Id } | undefined> {
  const id = (await lireContenu(cloud, parentId))?.dossiers.get(nomCloud(name));
  return id === undefined ? undefined : { id };
}

/** Names tried for a folder whose name a file holds on the cloud: "Factures", then "Factures (2)"… */
const RANGS_DOSSIER = 99;

const nomAuRang = (name: string, rank: number) => (rank === 1 ? name : `${name} (${rank})`);

/**
 * The folder that stands for `name` in the parent: the folder of that name, or, when a file holds
 * the name on the cloud (a file that became a folder here), the first "name (n)" that is a folder
 * or free, made when it is free. The same listing always leads to the same folder.
 */
async function dossierPour(cloud: CloudService, parentId: Id | null, name: string): Promise<{ readonly id: Id; readonly cree: boolean }> {
  const refuse = (error: AppError): never => {
    if (parentId !== null && dossierDisparu(error)) throw new DossierPerdu(error.message);
    throw new Error(`Impossible de créer le dossier « ${name} » sur votre espace : ${dit(error)}`);
  };
  // 405 on a name the listing gave as free: something took it meanwhile, and the parent is listed again once.
  for (let listing = 0; listing < 2; listing += 1) {
    const contenu = await lireContenu(cloud, parentId);
    if (contenu === undefined) {
      // Not listed: nothing tells a folder from a file there, so no numbered name is made.
      const created = await cloud.createFolder(parentId, name);
      return created.ok ? { id: created.value.id, cree: true } : refuse(created.error);
    }
    for (let rank = 1; rank <= RANGS_DOSSIER; rank += 1) {
      const candidate = nomAuRang(name, rank);
      const existing = contenu.dossiers.get(candidate);
      if (existing !== undefined) return { id: existing, cree: false };
      if (contenu.fichiers.has(candidate)) continue;
      const created = await cloud.createFolder(parentId, candidate);
      if (created.ok) return { id: created.value.id, cree: true };
      if (created.error.details?.["status"] !== 405 || listing === 1) refuse(created.error);
      break;
    }
  }
  throw new Error(`Impossible de créer le dossier « ${name} » sur votre espace : des fichiers portent déjà ce nom et les suivants.`);
}

/** Drops a cached folder and every folder below it. */
export function oublierDossier(cache: CacheDossiers, key: string): void {
  for (const known of [...cache.keys()]) if (known === key || known.startsWith(`${key}/`)) cache.delete(known);
}

/** Told the index in the segments of each folder made (never of one found). */
export type SurCreation = (index: number) => void;

async function assurerUneFois(cloud: CloudService, segments: readonly string[], cache: CacheDossiers, cree?: SurCreation): Promise<Id | null> {
  let parent: Id | null = null;
  let parentKey = "";
  for (const [index, segment] of segments.entries()) {
    const name = nomCloud(segment);
    const key = `${parentKey}/${name}`;
    const cached = cache.get(key);
    if (cached !== undefined) {
      parent = cached;
      parentKey = key;
      continue;
    }
    // Looking first gives an existing folder's id, which a refused creation would not.
    let id: Id;
    try {
      const trouve = await dossierPour(cloud, parent, name);
      id = trouve.id;
      if (trouve.cree) cree?.(index);
    } catch (reason) {
      if (reason instanceof DossierPerdu) oublierDossier(cache, parentKey);
      throw reason;
    }
    cache.set(key, id);
    parent = id;
    parentKey = key;
  }
  return parent;
}

/**
 * The id of the folder the segments name, made where it is missing. A cached folder that was
 * deleted, renamed or moved on the server since is dropped with what lies below it, and the path
 * looked up again from the top.
 */
export async function assurerDossier(cloud: CloudService, segments: readonly string[], cache: CacheDossiers, cree?: SurCreation): Promise<Id | null> {
  for (let attempt = 0; ; attempt += 1) {
    try {
      return await assurerUneFois(cloud, segments, cache, cree);
    } catch (reason) {
      if (!(reason instanceof DossierPerdu)) throw reason;
      // Each attempt drops at least one entry, so this ends.
      if (attempt >= segments.length) throw new Error(`Impossible de retrouver le dossier de destination sur votre espace : ${reason.message}`, { cause: reason });
    }
  }
}

/**
 * Whether the file is on the cloud as it was sent: its destination folder (looked up, never made)
 * holds its name with its size and its time to the second (the time the upload gave it).
 */
export async function dejaSurLeCloud(cloud: CloudService, destination: string, fichier: AEnvoyer): Promise<boolean> {
  // Its name on the cloud may as well be its homonym's.
  if (fichier.homonyme === true) return false;
  let parent: Id | null = null;
  try {
    for (const segment of segmentsDestination(destination, fichier.dossier, fichier.relatif)) {
      const found = await chercherDossier(cloud, parent, segment);
      if (!found) return false;
      parent = found.id;
    }
  } catch (reason) {
    if (reason instanceof DossierPerdu) return false;
    throw reason;
  }
  const name = nomCloud(nomDe(fichier.relatif));
  const seconds = Math.floor(fichier.modifie / 1000);
  let cursor: string | null = null;
  do {
    const listing = await cloud.list({ parentId: parent, limit: 500, ...(cursor === null ? {} : { cursor }) });
    if (!listing.ok) return false;
    const same = listing.value.items.some(
      (node) =>
        node.kind === "file" && nomCloud(node.name) === name && node.size === fichier.taille && Math.floor(Date.parse(node.modifiedAt) / 1000) === seconds,
    );
    if (same) return true;
    cursor = listing.value.nextCursor;
  } while (cursor !== null);
  return false;
}

/** The cache key of the folder a file goes to. */
export function cleDossier(segments: readonly string[]): string {
  return segments.map((segment) => `/${nomCloud(segment)}`).join("");
}

function texte(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  return typeof reason === "string" ? reason : "Erreur inattendue pendant l’envoi.";
}

/** What a refusal says to the user: the client's French sentence, its technical text only when it has none. */
export function dit(error: AppError): string {
  return error.userMessage ?? error.message;
}

/** Why a file waits for room on the cloud (kept in the register: one line, no "/"). */
export const RAISON_PLACE =
  "il ne tient pas dans la place qui reste sur votre espace NorvelCloud : il sera envoyé dès qu’il y aura assez de place";

/** Why a file waits for the next pass: the cloud holds a lock where it goes (423). */
export const RAISON_VERROU =
  "il est en cours de modification sur NorvelCloud (verrouillé) : il sera envoyé au prochain passage";

/** What the server answers again and again for this very file: sending it again gains nothing until it changes. */
const REFUS_DURABLES: Readonly<Record<number, string>> = {
  400: "NorvelCloud a refusé ce fichier (400 : nom ou contenu non valable)",
  403: "NorvelCloud interdit l’envoi de ce fichier (403)",
  415: "NorvelCloud a refusé son contenu (415, par exemple après une analyse antivirus)",
};

let connues: ReadonlySet<string> | null = null;
function raisonsConnues(): ReadonlySet<string> {
  connues ??= new Set([RAISON_NOM_REFUSE, ...RAISONS_NATIVES, RAISON_PLACE, RAISON_VERROU, ...Object.values(REFUS_DURABLES)]);
  return connues;
}

export function raisonRefusDurable(error: AppError): string | null {
  const status = error.details?.["status"];
  return typeof status === "number" ? (REFUS_DURABLES[status] ?? null) : null;
}

/** One pass over the tracked folders: what its batches share. */
export interface Passe {
  readonly cloud: CloudService;
  readonly destination: string;
  readonly lecteur: LecteurFichier;
  /** Folder ids found or made during the engine's life. */
  readonly cache: CacheDossiers;
  /** What each destination folder holds, listed once for the whole pass and added to as files go. */
  readonly folderNames: FolderNames;
  readonly marquerEnvoye: (fichier: AEnvoyer) => Promise<void>;
  /**
   * Sets a file aside, with its reason, until it changes or the user asks for everything again;
   * or, with `reprise`, until the cloud has more room ("place") or until the next pass ("passage").
   */
  readonly ecarter: (fichier: AEnvoyer, raison: string, reprise: Reprise | null) => Promise<void>;
  /**
   * A folder on the way to the file's destination had to be made, `niveau` folders below the
   * tracked folder (0: the tracked folder's own cloud folder, or the destination above it):
   * anything recorded as sent below the matching local folder was sent into a folder the cloud
   * no longer has. Awaited before the file is sent.
   */
  readonly dossierCree?: (fichier: AEnvoyer, niveau: number) => Promise<void>;
  readonly interrompu: () => boolean;
  /** The account closed: nothing more is recorded, and the file in flight may or may not be on the cloud. */
  readonly fermee: () => boolean;
  readonly orphelin: (fichier: AEnvoyer) => void;
  readonly signal?: AbortSignal;
}

/** When a file set aside for a passing reason is tried again. */
export type Reprise = "place" | "passage";

/** One file's outcome in a batch. */
type Issue =
  | { readonly kind: "envoye" }
  | { readonly kind: "ecarte"; readonly raison: string; readonly reprise?: Reprise }
  | { readonly kind: "passe"; readonly note: string | null }
  | { readonly kind: "echec"; readonly erreur: string };

/**
 * `avantEnvoi` is awaited once the file is read, before the server is told to keep it: false
 * when the batch is to stop there, and the file is then not sent.
 */
async function envoyerFichier(passe: Passe, fichier: AEnvoyer, avantEnvoi: () => Promise<boolean>): Promise<Issue> {
  const { cloud, lecteur } = passe;
  const name = nomDe(fichier.relatif);
  const segments = segmentsDestination(passe.destination, fichier.dossier, fichier.relatif);
  const profondeurDestination = parts(passe.destination).length;
  for (let attempt = 0; ; attempt += 1) {
    const crees: number[] = [];
    const parentId = await assurerDossier(cloud, segments, passe.cache, (index) => crees.push(index));
    // The shallowest folder made holds all the others.
    if (crees.length > 0 && passe.dossierCree) await passe.dossierCree(fichier, Math.max(0, Math.min(...crees) - profondeurDestination));
    const source = lecteur.lire(fichier.chemin, fichier.taille);
    // Set by the reads, which the upload runs: what went wrong on this side, if anything.
    // `intact`: what the check made with a whole read found, null when the reads were chunks.
    const vu: { lecture: string | null; change: boolean; intact: boolean | null; arret: boolean } = {
      lecture: null,
      change: false,
      intact: null,
      arret: false,
    };
    let result: Result<UploadOutcome>;
    try {
      result = await cloud.uploadOnly({
        parentId,
        file: {
          name,
          size: fichier.taille,
          lastModified: fichier.modifie,
          async slice(start, end) {
            try {
              if (start === 0 && end >= fichier.taille) {
                // The whole file, as a small one is sent: read and checked in one call.
                const whole = await lecteur.entier(fichier);
                vu.intact = whole !== null;
                return whole ?? new Blob([]);
              }
              vu.intact = null;
              return await source.slice(start, end);
            } catch (reason) {
              vu.lecture = texte(reason);
              throw reason;
            }
          },
          async unchanged() {
            if (!(await avantEnvoi())) {
              vu.arret = true;
              return false;
            }
            if (vu.intact !== null) {
              vu.change = !vu.intact;
              return vu.intact;
            }
            const now = await lecteur.empreinte(fichier.chemin);
            vu.change = now === null || now.taille !== fichier.taille || now.modifie !== fichier.modifie;
            return !vu.change;
          },
        },
        folderNames: passe.folderNames,
        ...(fichier.homonyme === true ? { sharedName: true } : {}),
        ...(passe.signal ? { signal: passe.signal } : {}),
      });
    } catch (reason) {
      if (vu.lecture === null) throw reason;
      result = { ok: false, error: { code: "unknown", message: vu.lecture } };
    }
    if (result.ok) return { kind: "envoye" };
    // Stopped while the previous file's mark was under way: this one waits for the next pass.
    if (vu.arret) return { kind: "passe", note: null };
    if (vu.lecture !== null) {
      // Gone since the walk listed it: nothing to send, and the next walk will not list it.
      if ((await lecteur.empreinte(fichier.chemin).catch(() => undefined)) === null) {
        return { kind: "passe", note: `« ${name} » a disparu avant d’avoir pu être envoyé.` };
      }
      return { kind: "ecarte", raison: `il n’a pas pu être lu sur cet ordinateur (${vu.lecture})` };
    }
    // Not kept on the cloud nor recorded: the next walk lists it again with what it holds now.
    if (vu.change) return { kind: "passe", note: null };
    const durable = raisonRefusDurable(result.error);
    if (durable !== null) return { kind: "ecarte", raison: durable };
    // Too large for the room left (the client's own check, or 507): the files after it may fit.
    if (result.error.code === "quota_exceeded") return { kind: "ecarte", raison: RAISON_PLACE, reprise: "place" };
    // Open elsewhere on the cloud (423): out of this pass, so that the walk goes on past it.
    if (result.error.details?.["status"] === 423) return { kind: "ecarte", raison: RAISON_VERROU, reprise: "passage" };
    if (attempt === 0 && dossierDisparu(result.error)) {
      // Its folder went away on the server since it was cached: found or made again, once.
      oublierDossier(passe.cache, cleDossier(segments.slice(0, 1)));
      passe.folderNames.clear();
      continue;
    }
    return { kind: "echec", erreur: `« ${name} » n’a pas pu être envoyé : ${dit(result.error)}` };
  }
}

export async function envoyerLot(passe: Passe, fichiers: readonly AEnvoyer[]): Promise<ResultatLot> {
  let envoyes = 0;
  let ecartes = 0;
  const refuses: string[] = [];
  const notes: string[] = [];
  // The file in hand, whose folder a failure is told against.
  let courant: AEnvoyer | null = null;
  const fin = (erreur: string | null): ResultatLot => ({ envoyes, ecartes, erreur, refuses, notes, dossier: erreur === null ? null : (courant?.dossier ?? null) });
  // The mark of the file sent last runs while the next one is read; it is awaited before that
  // one is kept by the server and before anything else is done, and a failed mark ends the batch.
  let marque: Promise<{ readonly echec: unknown } | null> = Promise.resolve(null);
  // Whether the batch was asked to stop when that mark ended: where a stop used to be seen,
  // between two files. The file read meanwhile is then not sent.
  let arretApresMarque = false;
  const solder = async () => {
    const fait = await marque;
    marque = Promise.resolve(null);
    if (fait !== null) throw fait.echec;
  };
  try {
    for (const fichier of fichiers) {
      if (passe.interrompu()) break;
      courant = fichier;
      // The scanner sets these aside itself; one that slips through is set aside here with the
      // cloud's reason, so that the walk does not hand it again until it changes.
      if (nomRefuse(fichier)) {
        refuses.push(fichier.chemin);
        await passe.ecarter(fichier, raisonDuChemin(fichier.relatif) ?? RAISON_NOM_REFUSE, null);
        ecartes += 1;
        continue;
      }
      const issue = await envoyerFichier(passe, fichier, async () => {
        await solder();
        return !arretApresMarque;
      });
      await solder();
      // A closed account's work stops here: nothing of it is written anywhere. An upload cut
      // short may still have reached the server; the same account, back, looks before sending.
      if (passe.fermee()) {
        if (issue.kind === "envoye" || issue.kind === "echec") passe.orphelin(fichier);
        return fin(null);
      }
      switch (issue.kind) {
        case "envoye":
          marque = passe.marquerEnvoye(fichier).then(
            () => {
              envoyes += 1;
              arretApresMarque = passe.interrompu();
              return null;
            },
            (echec: unknown) => ({
              echec: new Error(
                `« ${nomDe(fichier.relatif)} » est sur NorvelCloud, mais le registre de synchronisation de cet ordinateur n’a pas pu ` +
                  `noter son envoi (${texte(echec)}). Il ne sera pas envoyé une seconde fois ; si le disque est plein, libérez de la place.`,
                { cause: echec },
              ),
            }),
          );
          break;
        case "ecarte":
          await passe.ecarter(fichier, issue.raison, issue.reprise ?? null);
          ecartes += 1;
          break;
        case "passe":
          if (issue.note !== null) notes.push(issue.note);
          break;
        case "echec":
          return fin(issue.erreur);
      }
    }
    await solder();
  } catch (reason) {
    // Nothing left in flight: a mark under way is counted if it went through.
    await marque;
    return fin(texte(reason));
  }
  return fin(null);
}
