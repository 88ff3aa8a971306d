// Names of cloud files: what the server accepts, and the next free name beside homonyms.
import { extensionOf } from "../../storage/file-kind";

/** French order, numbers as numbers, letter case and accents ignored: devis.PDF and Devis.pdf are one name. */
export const COLLATEUR = new Intl.Collator("fr", { numeric: true, sensitivity: "base" });

export const CARACTERES_INTERDITS: readonly string[] = Object.freeze(["\\", "/", ":", "*", "?", '"', "<", ">", "|"]);

const LONGUEUR_MAX = 255;
const RANG_MAX = 999;

export function nomValide(name: string): boolean {
  const trimmed = name.trim();
  const length = Array.from(trimmed).length;
  if (length < 1 || length > LONGUEUR_MAX) return false;
  if (trimmed === "." || trimmed === "..") return false;
  return !CARACTERES_INTERDITS.some((character) => trimmed.includes(character));
}

/** The trimmed name, or "base (n).ext" for the first free rank; a new version never replaces a file. */
export function nomUnique(name: string, existing: readonly string[], now: () => number = Date.now): string {
  const trimmed = name.trim();
  const taken = (candidate: string) => existing.some((other) => COLLATEUR.compare(other, candidate) === 0);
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
