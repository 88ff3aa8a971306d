// An in-memory mailbox behind the MailService port, recording every call: for the screen's tests
// and the gallery's mail page.
import { notFound, type MailService } from "@norvel/core";
import {
  err,
  ok,
  type AppError,
  type Id,
  type MailDraft,
  type MailFolder,
  type MailMessage,
  type MailThread,
  type Result,
} from "@norvel/types";

export interface MailCall {
  readonly member: keyof MailService;
  readonly args: readonly unknown[];
}

export const folder = (id: string, kind: MailFolder["kind"], name: string, unreadCount = 0): MailFolder => ({
  id,
  kind,
  name,
  parentId: null,
  unreadCount,
  totalCount: 10,
});

export const FOLDERS: readonly MailFolder[] = [
  folder("INBOX", "inbox", "Boîte de réception", 2),
  folder("Sent", "sent", "Envoyés"),
  folder("Archives", "archive", "Archives"),
  folder("Trash", "trash", "Corbeille"),
  folder("Projets", "custom", "Projets"),
];

const FLAGS = { seen: true, flagged: false, answered: false, draft: false, hasAttachments: false };

export function mailMessage(fields: Partial<MailMessage> & Pick<MailMessage, "id" | "threadId">): MailMessage {
  return {
    folderId: "INBOX",
    subject: "Budget",
    from: { email: "amelie@example.test", name: "Amélie Dupré" },
    to: [{ email: "moi@example.test", name: "Moi" }],
    cc: [],
    bcc: [],
    date: new Date().toISOString(),
    snippet: "Aperçu",
    attachments: [],
    flags: FLAGS,
    ...fields,
  };
}

export interface Mailbox {
  folders: MailFolder[];
  /** Messages with their bodies; lists and conversations answer them without. */
  messages: MailMessage[];
}

export function budgetMailbox(): Mailbox {
  const hier = new Date(Date.now() - 86_400_000).toISOString();
  return {
    folders: [...FOLDERS],
    messages: [
      mailMessage({ id: "INBOX:1", threadId: "INBOX:t:budget", date: hier, snippet: "Voici le budget", body: { text: "Voici le budget." } }),
      mailMessage({
        id: "INBOX:2",
        threadId: "INBOX:t:budget",
        subject: "RE: Budget",
        from: { email: "bob@example.test", name: "Bob" },
        to: [{ email: "moi@example.test" }, { email: "carol@example.test", name: "Carol" }],
        cc: [{ email: "amelie@example.test" }],
        snippet: "Les chiffres sont bons",
        body: {
          text: "Les chiffres sont bons.\nÀ bientôt",
          html:
            `<p>Les chiffres <b>sont bons</b>.</p><a href="https://example.test/rapport">le rapport</a>` +
            `<img alt="suivi" src="https://tracker.invalid/p.gif"><img alt="clair" src="http://tracker.invalid/c.gif">` +
            `<img alt="logo" src="data:image/png;base64,iVBORw0KGgo="><script>window.__pwned = true</script>`,
        },
        attachments: [
          { id: "2", filename: "budget.pdf", mimeType: "application/pdf", size: 2048, inline: false },
          { id: "3", filename: "notes.txt", mimeType: "text/plain", size: 12, inline: false },
        ],
        flags: { ...FLAGS, seen: false, hasAttachments: true },
      }),
      mailMessage({
        id: "INBOX:3",
        threadId: "INBOX:t:repas",
        subject: "Repas",
        from: { email: "dan@example.test" },
        snippet: "Midi ?",
        body: { text: "Midi ?" },
        flags: { ...FLAGS, seen: false },
      }),
    ],
  };
}

function sansCorps(m: MailMessage): MailMessage {
  const { body: _body, ...rest } = m;
  return { ...rest, attachments: [] };
}

function threadsOf(messages: readonly MailMessage[]): MailThread[] {
  const groups = new Map<Id, MailMessage[]>();
  for (const m of messages) groups.set(m.threadId, [...(groups.get(m.threadId) ?? []), m]);
  return [...groups.entries()]
    .map(([id, list]) => {
      const last = list[list.length - 1]!;
      return {
        id,
        folderId: last.folderId,
        subject: list[0]!.subject,
        participants: list.map((m) => m.from),
        messageCount: list.length,
        unreadCount: list.filter((m) => !m.flags.seen).length,
        lastMessageAt: last.date,
        snippet: last.snippet,
        flags: {
          seen: list.every((m) => m.flags.seen),
          flagged: list.some((m) => m.flags.flagged),
          answered: last.flags.answered,
          draft: false,
          hasAttachments: list.some((m) => m.flags.hasAttachments),
        },
      };
    })
    .sort((a, b) => (a.lastMessageAt < b.lastMessageAt ? 1 : -1));
}

export interface FakeMail {
  readonly service: MailService;
  readonly calls: MailCall[];
  readonly box: Mailbox;
  /** Answers of saveAttachment, in order; then null. */
  readonly saveAnswers: Result<string | null>[];
  /** A failure for the next call of that member. */
  readonly failures: Partial<Record<keyof MailService, AppError>>;
  /** Drafts sent. */
  readonly sent: MailDraft[];
  callsOf(member: keyof MailService): (readonly unknown[])[];
}

export function fakeMail(box: Mailbox = budgetMailbox()): FakeMail {
  const calls: MailCall[] = [];
  const saveAnswers: Result<string | null>[] = [];
  const failures: Partial<Record<keyof MailService, AppError>> = {};
  const sent: MailDraft[] = [];
  // Conversation ids stand for their messages, as the port says.
  const resolve = (ids: readonly Id[]) => box.messages.filter((m) => ids.includes(m.id) || ids.includes(m.threadId));
  const change = (ids: readonly Id[], edit: (m: MailMessage) => MailMessage) => {
    const hit = new Set(resolve(ids).map((m) => m.id));
    box.messages = box.messages.map((m) => (hit.has(m.id) ? edit(m) : m));
  };
  const answer = <T,>(member: keyof MailService, args: unknown[], value: () => T): Promise<Result<T>> => {
    calls.push({ member, args });
    const failure = failures[member];
    if (failure) {
      delete failures[member];
      return Promise.resolve(err(failure));
    }
    return Promise.resolve(ok(value()));
  };
  const service: MailService = {
    listFolders: () => answer("listFolders", [], () => box.folders),
    listThreads: (query) =>
      answer("listThreads", [query], () => {
        const items = threadsOf(
          box.messages.filter(
            (m) =>
              (query.folderId === undefined || m.folderId === query.folderId) &&
              (!query.unreadOnly || !m.flags.seen) &&
              (!query.flaggedOnly || m.flags.flagged),
          ),
        );
        return { items, nextCursor: null, total: items.length };
      }),
    getThread: (id) => {
      const list = box.messages.filter((m) => m.threadId === id);
      if (list.length === 0) {
        calls.push({ member: "getThread", args: [id] });
        return Promise.resolve(err(notFound("Conversation introuvable", { userMessage: "Cette conversation n’est plus dans ce dossier." })));
      }
      return answer("getThread", [id], () => list.map(sansCorps));
    },
    getMessage: (id) => answer("getMessage", [id], () => box.messages.find((m) => m.id === id)!),
    markRead: (ids, read) => answer("markRead", [ids, read], () => change(ids, (m) => ({ ...m, flags: { ...m.flags, seen: read } }))),
    setFlag: (ids, flagged) => answer("setFlag", [ids, flagged], () => change(ids, (m) => ({ ...m, flags: { ...m.flags, flagged } }))),
    move: (ids, folderId) => answer("move", [ids, folderId], () => change(ids, (m) => ({ ...m, folderId }))),
    delete: (ids) => answer("delete", [ids], () => change(ids, (m) => ({ ...m, folderId: "Trash" }))),
    saveDraft: (draft) => answer("saveDraft", [draft], () => draft),
    send: (draft) =>
      answer("send", [draft], () => {
        sent.push(draft);
      }),
    downloadAttachment: (id, att) => answer("downloadAttachment", [id, att], () => new Blob([])),
    saveAttachment: (id, att) => {
      calls.push({ member: "saveAttachment", args: [id, att] });
      return Promise.resolve(saveAnswers.shift() ?? ok(null));
    },
  };
  return { service, calls, box, saveAnswers, failures, sent, callsOf: (member) => calls.filter((c) => c.member === member).map((c) => c.args) };
}

