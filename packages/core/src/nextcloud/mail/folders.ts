// Folder names, kinds and order: the raw IMAP list as the mail screens show it.
import type { MailFolder, MailFolderKind } from "@norvel/types";
import { MAIL_FOLDER_KINDS } from "@norvel/types";
import { normalizeForSearch } from "../../lib/text";
import { folderIdOf } from "./ids";
import type { MailFolderDto } from "./native";
import { displayableText } from "./text";

const MODIFIED_BASE64 = /^[A-Za-z0-9+,]+$/;
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

/** One "&…-" sequence of modified UTF-7 (RFC 3501, 5.1.3); null when it does not decode. */
function decodeSequence(sequence: string): string | null {
  if (!MODIFIED_BASE64.test(sequence)) return null;
  const base64 = sequence.replace(/,/g, "/");
  let binary: string;
  try {
    binary = atob(base64.padEnd(Math.ceil(base64.length / 4) * 4, "="));
  } catch {
    return null;
  }
  if (binary.length % 2 !== 0) return null;
  const units: number[] = [];
  for (let i = 0; i < binary.length; i += 2) units.push((binary.charCodeAt(i) << 8) | binary.charCodeAt(i + 1));
  const text = String.fromCharCode(...units);
  // A lone surrogate is no text: such a sequence does not decode.
  return LONE_SURROGATE.test(text) ? null : text;
}

export function decodeModifiedUtf7(name: string): string {
  if (!name.includes("&")) return name;
  let out = "";
  let pos = 0;
  while (pos < name.length) {
    const amp = name.indexOf("&", pos);
    if (amp < 0) {
      out += name.slice(pos);
      break;
    }
    out += name.slice(pos, amp);
    const dash = name.indexOf("-", amp + 1);
    if (dash < 0) {
      out += name.slice(amp);
      break;
    }
    const sequence = name.slice(amp + 1, dash);
    out += sequence === "" ? "&" : (decodeSequence(sequence) ?? name.slice(amp, dash + 1));
    pos = dash + 1;
  }
  return out;
}

const SPECIAL_USE: ReadonlyMap<string, MailFolderKind> = new Map([
  ["\\inbox", "inbox"],
  ["\\sent", "sent"],
  ["\\drafts", "drafts"],
  ["\\archive", "archive"],
  ["\\trash", "trash"],
  ["\\junk", "spam"],
  ["\\flagged", "starred"],
]);

const LEAF_NAMES: ReadonlyMap<string, MailFolderKind> = new Map([
  ["inbox", "inbox"],
  ["sent", "sent"],
  ["sent messages", "sent"],
  ["sent items", "sent"],
  ["envoyes", "sent"],
  ["drafts", "drafts"],
  ["brouillons", "drafts"],
  ["archive", "archive"],
  ["archives", "archive"],
  ["junk", "spam"],
  ["spam", "spam"],
  ["indesirables", "spam"],
  ["trash", "trash"],
  ["deleted", "trash"],
  ["deleted messages", "trash"],
  ["corbeille", "trash"],
]);

const KIND_NAMES: Readonly<Record<Exclude<MailFolderKind, "custom">, string>> = {
  inbox: "Boîte de réception",
  starred: "Favoris",
  sent: "Envoyés",
  drafts: "Brouillons",
  archive: "Archives",
  trash: "Corbeille",
  spam: "Indésirables",
};

function leafName(folder: MailFolderDto): string {
  const decoded = decodeModifiedUtf7(folder.path);
  const delimiter = folder.delimiter;
  if (!delimiter) return decoded;
  return decoded.slice(decoded.lastIndexOf(delimiter) + delimiter.length);
}

function markedKindOf(folder: MailFolderDto): MailFolderKind | undefined {
  for (const attribute of folder.attributes ?? []) {
    const kind = SPECIAL_USE.get(attribute.toLowerCase());
    if (kind) return kind;
  }
  return undefined;
}

/** Another user's or a shared folder: never taken for one of the user's own special folders. */
function isPersonal(folder: MailFolderDto): boolean {
  return folder.personal !== false;
}

/**
 * The server's special-use mark decides; a name decides only for a kind no folder of the list
 * is marked with (`marked`), so a legacy "Sent" beside a marked "Sent Messages" stays custom.
 */
export function folderKindOf(folder: MailFolderDto, marked: ReadonlySet<MailFolderKind> = new Set()): MailFolderKind {
  if (!isPersonal(folder)) return "custom";
  const kind = markedKindOf(folder);
  if (kind) return kind;
  if (folder.path.toUpperCase() === "INBOX") return "inbox";
  const named = LEAF_NAMES.get(normalizeForSearch(leafName(folder)));
  return named && !marked.has(named) ? named : "custom";
}

function parentPathOf(folder: MailFolderDto): string | null {
  const delimiter = folder.delimiter;
  if (!delimiter) return null;
  const at = folder.path.lastIndexOf(delimiter);
  return at > 0 ? folder.path.slice(0, at) : null;
}

/** The nearest level above that is listed: a \Noselect level between is passed over. */
function listedParentOf(folder: MailFolderDto, paths: ReadonlySet<string>): string | null {
  for (let parent = parentPathOf(folder); parent !== null; parent = parentPathOf({ ...folder, path: parent })) {
    if (paths.has(parent)) return parent;
  }
  return null;
}

/** Each level's name, the inbox by its French name: "Boîte de réception/Clients/Dubois". */
function levelsOf(folder: MailFolderDto): string[] {
  const decoded = decodeModifiedUtf7(folder.path);
  const levels = (folder.delimiter ? decoded.split(folder.delimiter) : [decoded]).filter((level) => level !== "");
  return levels.map((level, i) => (i === 0 && level.toUpperCase() === "INBOX" ? KIND_NAMES.inbox : displayableText(level)));
}

const collator = new Intl.Collator("fr");
const KIND_RANK: ReadonlyMap<MailFolderKind, number> = new Map(MAIL_FOLDER_KINDS.map((kind, i) => [kind, i]));

export function toMailFolders(records: readonly MailFolderDto[]): MailFolder[] {
  // A \Noselect level holds no message.
  const kept = records.filter((f) => f.selectable !== false);
  const paths = new Set(kept.map((f) => f.path));
  const marked = new Set<MailFolderKind>();
  for (const f of kept) {
    const kind = isPersonal(f) ? markedKindOf(f) : undefined;
    if (kind) marked.add(kind);
  }
  const folders = kept.map((f) => {
    const kind = folderKindOf(f, marked);
    const parent = listedParentOf(f, paths);
    const levels = levelsOf(f);
    const folder: MailFolder = {
      id: folderIdOf(f.path),
      name: kind === "custom" ? displayableText(leafName(f)) : KIND_NAMES[kind],
      kind,
      parentId: parent !== null ? folderIdOf(parent) : null,
      unreadCount: f.unseen ?? 0,
      totalCount: f.total ?? 0,
      remotePath: f.path,
      ...(kind === "custom" && levels.length > 1 ? { fullName: levels.join("/") } : {}),
    };
    return { folder, byMark: kind !== "custom" && markedKindOf(f) === kind };
  });
  // Within a kind the marked folder comes first: the Sent copy and the trash take the first.
  return folders
    .sort(
      (a, b) =>
        (KIND_RANK.get(a.folder.kind) ?? 0) - (KIND_RANK.get(b.folder.kind) ?? 0) ||
        Number(b.byMark) - Number(a.byMark) ||
        collator.compare(a.folder.name, b.folder.name),
    )
    .map((f) => f.folder);
}
