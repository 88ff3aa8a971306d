// Task identifiers, list addresses and the lists' own fallback colours.
import { isObjectName } from "../caldav/multistatus";

export interface TaskAddress {
  readonly listId: string;
  readonly fileName: string;
  /** Null for the older form, which designates the first task of the file. */
  readonly uid: string | null;
}

export function taskId(listId: string, fileName: string, uid: string): string {
  return `${listId}/${fileName}::${encodeURIComponent(uid)}`;
}

export function decomposerId(id: string): TaskAddress | undefined {
  const slash = id.indexOf("/");
  if (slash <= 0 || slash === id.length - 1) return undefined;
  const listId = id.slice(0, slash);
  const rest = id.slice(slash + 1);
  const separator = rest.lastIndexOf("::");
  const fileName = separator < 0 ? rest : rest.slice(0, separator);
  if (!isObjectName(fileName)) return undefined;
  if (separator < 0) return { listId, fileName, uid: null };
  try {
    return { listId, fileName, uid: decodeURIComponent(rest.slice(separator + 2)) };
  } catch {
    return undefined;
  }
}

/** Only the address is reduced to ASCII; the suffix keeps two lists of one name apart. */
export function segmentPourListe(name: string, suffix: string): string {
  const base = name
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 40);
  return `${base || "liste"}-${suffix}`;
}

const LIST_PALETTE = ["#8B1A1A", "#1F6F5C", "#2E5AAC", "#8A5A0B", "#5B3A8E", "#0F6E7C"] as const;

export function couleurDeListe(name: string): string {
  let sum = 0;
  for (const ch of name) sum = (sum + ch.codePointAt(0)!) % 4096;
  return LIST_PALETTE[sum % LIST_PALETTE.length]!;
}
