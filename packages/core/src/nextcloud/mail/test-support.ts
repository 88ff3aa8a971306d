// Test support: native records with defaults, and a recorded invoke function that answers from
// handlers per command (a handler that throws is a rejected call, as the shell's channel gives it).
import type { MailAddressDto, MailFolderDto, MailHeaderDto, MailWindowDto, NativeArgs, NativeInvoke } from "./native";

export function header(fields: Partial<MailHeaderDto> & Pick<MailHeaderDto, "uid">): MailHeaderDto {
  return {
    uidValidity: 1,
    folder: "INBOX",
    subject: `Message ${fields.uid}`,
    from: [{ email: "alice@example.test", name: "Alice" }],
    to: [{ email: "bob@example.test", name: null }],
    cc: [],
    bcc: [],
    replyTo: [],
    date: `2026-03-01T08:00:${String(fields.uid % 60).padStart(2, "0")}Z`,
    messageId: `m${fields.uid}@example.test`,
    inReplyTo: null,
    references: [],
    size: 1000,
    seen: true,
    answered: false,
    flagged: false,
    draft: false,
    deleted: false,
    attachmentCount: 0,
    preview: `Texte ${fields.uid}`,
    previewIsHtml: false,
    ...fields,
  };
}

export function folder(path: string, fields: Partial<MailFolderDto> = {}): MailFolderDto {
  return { path, delimiter: "/", attributes: [], selectable: true, total: 0, unseen: 0, ...fields };
}

export const address = (email: string, name: string | null = null): MailAddressDto => ({ email, name });

/** A mailbox as Dovecot lists it here: the usual folders and one of the user's own. */
export const DOVECOT_FOLDERS: readonly MailFolderDto[] = [
  folder("INBOX", { attributes: ["\\HasNoChildren"], total: 3, unseen: 1 }),
  folder("Drafts", { attributes: ["\\HasNoChildren", "\\Drafts"] }),
  folder("Sent", { attributes: ["\\HasNoChildren", "\\Sent"] }),
  folder("Trash", { attributes: ["\\HasNoChildren", "\\Trash"] }),
  folder("Junk", { attributes: ["\\HasNoChildren", "\\Junk"] }),
  folder("Projets", { attributes: ["\\HasNoChildren"] }),
];

export interface RecordedCall {
  readonly command: string;
  readonly args: NativeArgs;
}

export type Handler = (args: NativeArgs) => unknown;

export function recordedInvoke(handlers: Readonly<Record<string, Handler>>): { invoke: NativeInvoke; calls: RecordedCall[] } {
  const calls: RecordedCall[] = [];
  const invoke = (async (command: string, args: NativeArgs = {}) => {
    calls.push({ command, args: { ...args } });
    const handler = handlers[command];
    if (!handler) throw `La commande ${command} est introuvable.`;
    return handler(args);
  }) as NativeInvoke;
  return { invoke, calls };
}

/** The calls of one command, their arguments only. */
export function argsOf(calls: readonly RecordedCall[], command: string): NativeArgs[] {
  return calls.filter((c) => c.command === command).map((c) => c.args);
}

/**
 * One window as the native side cuts it: newest UID first, below `beforeUid` when given, then
 * offset and limit. `search`, when `searched`, keeps the messages whose Message-ID, In-Reply-To
 * or References hold it (the part of a server's text search these tests rely on).
 */
export function windowOf(all: readonly MailHeaderDto[], args: NativeArgs, searched = false): MailHeaderDto[] {
  const before = typeof args.beforeUid === "number" ? args.beforeUid : Infinity;
  const offset = Number(args.offset ?? 0);
  const text = searched && typeof args.search === "string" ? args.search : null;
  const names = (h: MailHeaderDto) => [h.messageId, h.inReplyTo, ...(h.references ?? [])].some((id) => id === text);
  return [...all]
    .filter((h) => h.uid < before && (text === null || names(h)))
    .sort((a, b) => b.uid - a.uid)
    .slice(offset, offset + Number(args.limit));
}

/**
 * One window as `mail_list_window` answers it: the rows of `windowOf` (no offset), where the
 * window stands among the UIDs the search matched, and which `known` UIDs the folder no longer
 * holds. `unreadable`: UIDs the window asks for but cannot read, as the engine leaves out a
 * message it cannot parse.
 */
export function windowRecord(
  all: readonly MailHeaderDto[],
  args: NativeArgs,
  { searched = false, unreadable = new Set<number>() }: { searched?: boolean; unreadable?: ReadonlySet<number> } = {},
): MailWindowDto {
  const limit = Number(args.limit);
  const matched = windowOf(all, { ...args, offset: 0, limit: Number.MAX_SAFE_INTEGER }, searched);
  const asked = limit === 0 ? [] : matched.slice(0, limit);
  const held = new Set(all.map((h) => h.uid));
  const known = Array.isArray(args.known) ? (args.known as number[]) : [];
  return {
    messages: asked.filter((h) => !unreadable.has(h.uid)),
    uidValidity: all[0]?.uidValidity ?? 1,
    highest: asked[0]?.uid ?? 0,
    lowest: asked[asked.length - 1]?.uid ?? 0,
    older: limit === 0 ? matched.length : matched.length - asked.length,
    unreadable: asked.filter((h) => unreadable.has(h.uid)).length,
    gone: known.filter((uid) => !held.has(uid)),
  };
}
