// Names of cloud files: what the server accepts, and the next free name beside homonyms.
import { extensionOf } from "../../storage/file-kind";

/** French order, numbers as numbers, letter case and accents ignored: devis.PDF and Devis.pdf are one name. */
export const COLLATEUR = new Intl.Collator("fr", { numeric: true, sensitivity: "base" });

export const CARACTERES_INTERDITS: readonly string[] = Object.freeze(["\\", "/", ":", "*", "?", '"', "<", ">", "|"]);

/** The server's file cache holds at most this many bytes of a name. */
export const OCTETS_MAX = 250;
const RANG_MAX = 999;
const UTF8 = new TextEncoder();

/** Names the server's validator refuses whatever the folder, letter case aside. */
const NOMS_RESERVES: readonly string[] = [".htaccess"];
/** Endings of its own transfers ("… .part"), and of the desktop clients' (".filepart"). */
const FINS_RESERVEES: readonly string[] = [".part", ".filepart"];
// eslint-disable-next-line no-control-regex
const CONTROLE = /[\u0000-\u001f]/u;

/** Why the server would refuse this name, in French; null when it takes it. */
export function raisonNomRefuse(name: string): string | null {
  const trimmed = name.trim();
  if (trimmed === "" || trimmed === "." || trimmed === "..") return "Ce nom n’est pas utilisable.";
  if (UTF8.encode(trimmed).length > OCTETS_MAX) return "Ce nom est trop long pour le serveur : raccourcissez-le.";
  if (CONTROLE.test(trimmed)) return "Ce nom contient un caractère invisible que le serveur refuse.";
  const found = CARACTERES_INTERDITS.find((character) => trimmed.includes(character));
  if (found !== undefined) return `Ce nom contient le caractère « ${found} », que les fichiers partagés ne peuvent pas porter.`;
  const lower = trimmed.toLowerCase();
  if (NOMS_RESERVES.includes(lower)) return `Le serveur réserve le nom « ${trimmed} » à son propre usage.`;
  const fin = FINS_RESERVEES.find((ending) => lower.endsWith(ending));
  if (fin !== undefined) return `Le serveur réserve la fin « ${fin} » aux fichiers en cours d’envoi : renommez ce fichier.`;
  return null;
}

/** The sentences `raisonNomRefuse` gives, to tell one apart from any other text (the backup's register keeps them). */
const FORMES_RAISON: readonly RegExp[] = [
  /^Ce nom n’est pas utilisable\.$/u,
  /^Ce nom est trop long pour le serveur : raccourcissez-le\.$/u,
  /^Ce nom contient un caractère invisible que le serveur refuse\.$/u,
  /^Ce nom contient le caractère « . », que les fichiers partagés ne peuvent pas porter\.$/u,
  /^Le serveur réserve le nom « [^/]+ » à son propre usage\.$/u,
  /^Le serveur réserve la fin « \.(?:file)?part » aux fichiers en cours d’envoi : renommez ce fichier\.$/u,
];

export function estRaisonNomRefuse(text: string): boolean {
  return FORMES_RAISON.some((forme) => forme.test(text));
}

export function nomValide(name: string): boolean {
  return raisonNomRefuse(name) === null;
}

/**
 * A name as names collide in a folder: trimmed, one Unicode form, letter case and accents aside
 * (devis.PDF and Dévis.pdf are one name for the people who sync the folder to a system that
 * folds them). Keys of a set: choosing a free name costs one lookup per rank tried, whatever
 * the folder's size.
 */
export function cleNom(name: string): string {
  return name.trim().normalize("NFKD").replace(/\p{M}/gu, "").toLowerCase();
}

/** The trimmed name, or "base (n).ext" for the first free rank; a new version never replaces a file. */
export function nomUnique(name: string, existing: readonly string[], now: () => number = Date.now): string {
  return nomLibreParmi(name, new Set(existing.map(cleNom)), now);
}

/** As `nomUnique`, beside the names whose `cleNom` keys the set holds. */
export function nomLibreParmi(name: string, keys: ReadonlySet<string>, now: () => number = Date.now): string {
  const trimmed = name.trim();
  const taken = (candidate: string) => keys.has(cleNom(candidate));
  if (!taken(trimmed)) return trimmed;
  const extension = extensionOf(trimmed);
  // The extension as the user wrote it: extensionOf answers it lower-cased.
  const suffix = extension === "" ? "" : trimmed.slice(trimmed.length - extension.length - 1);
  const base = trimmed.slice(0, trimmed.length - suffix.length);
  for (let rank = 2; rank <= RANG_MAX; rank += 1) {
    const candidate = `${base} (${rank})${suffix}`;
    if (!taken(candidate)) return candidate;
  }
  return `${base} (${now()})${suffix}`;
}
