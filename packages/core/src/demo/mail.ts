// The demonstration mailbox in memory: the data set's messages, really moved, flagged, drafted and
// sent for the life of the page. Nothing leaves the page and nothing is kept.
import {
  err,
  ok,
  type AppError,
  type Id,
  type MailAddress,
  type MailAttachment,
  type MailDraft,
  type MailFlags,
  type MailFolder,
  type MailMessage,
  type MailThread,
  type Result,
} from "@norvel/types";
import { notFound, notImplemented, validation } from "../errors";
import type { MailService } from "../ports/mail";
import { DEMO_OWNER } from "../auth/demo-auth/data";
import { MAIL_FOLDERS, MAIL_MESSAGES, MAINTENANT, snippetOf } from "./mail-data";
import { pause, type Latency } from "./latency";

const NOW_MS = Date.parse(MAINTENANT);
const PAGE_DEFAULT = 30;
const PAGE_MAX = 100;
const MAX_CONTENT = 65_536;
const MISSING_SENTENCE = "Ce message n’existe plus. Actualisez la liste.";
const SAVE_TEXT = "Enregistrer une pièce jointe demande l’application installée.";

export interface DemoMailOptions {
  /** Milliseconds to wait before an answer; by default 30 plus up to 110 at random. */
  readonly latency?: Latency;
}

type Subject = "Message" | "Conversation" | "Brouillon" | "Pièce jointe";

function missing(subject: Subject, ids: readonly string[]): AppError {
  return notFound(`${subject} introuvable : ${ids.join(", ")}`, { userMessage: MISSING_SENTENCE, details: { ids: [...ids] } });
}

const folderMissing = (id: string) => notFound(`Dossier introuvable : ${id}`, { userMessage: "Ce dossier n’existe plus." });

/** Accents, typographic quotes and no-break spaces folded, lower case. */
export function compared(text: string): string {
  return text
    .normalize("NFD")
    .replace(/\p{M}/gu, "")
    .replace(/[‘’]/g, "'")
    .replace(/[\u00a0\u202f]/g, " ")
    .toLowerCase();
}

const PREFIX = /^[\s\u00a0\u202f]*(?:re|ré|tr|fwd|fw)[\s\u00a0\u202f]*:[\s\u00a0\u202f]*/i;

export function withoutPrefixes(subject: string): string {
  let current = subject;
  for (let next = current.replace(PREFIX, ""); next !== current; next = current.replace(PREFIX, "")) current = next;
  return current;
}

const keyOf = (m: MailMessage) => `${m.date}#${m.id}`;

export function encodeKey(key: string): string {
  return Array.from(key, (c) => c.codePointAt(0)!.toString(16).padStart(6, "0")).join("");
}

function decodeKey(cursor: string): string | null {
  if (cursor.length % 6 !== 0 || !/^[0-9a-f]*$/.test(cursor)) return null;
  let key = "";
  for (let i = 0; i < cursor.length; i += 6) {
    const code = parseInt(cursor.slice(i, i + 6), 16);
    if (code > 0x10ffff) return null;
    key += String.fromCodePoint(code);
  }
  return key;
}

const clone = (m: MailMessage): MailMessage => ({
  ...m,
  to: [...m.to],
  cc: [...m.cc],
  bcc: [...m.bcc],
  attachments: m.attachments.map((a) => ({ ...a })),
  flags: { ...m.flags },
  ...(m.body ? { body: { ...m.body } } : {}),
});

// The made-up content of an attachment: a text that says what it is, or the format's signature
// followed by a fixed pattern, so that the same attachment always gives the same bytes.
const SIGNATURES: ReadonlyArray<readonly [RegExp, readonly number[]]> = [
  [/^application\/pdf$/, [0x25, 0x50, 0x44, 0x46, 0x2d, 0x31, 0x2e, 0x37, 0x0a]],
  [/^image\/jpeg$/, [0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00]],
  [/^image\/png$/, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]],
  [/^application\/(zip|vnd\.openxmlformats-officedocument\.(wordprocessingml\.document|spreadsheetml\.sheet))$/, [0x50, 0x4b, 0x03, 0x04]],
];

export function attachmentContent(attachment: MailAttachment): Blob {
  const length = Math.min(MAX_CONTENT, Math.max(1, Math.trunc(attachment.size)));
  if (attachment.mimeType.startsWith("text/")) {
    const head = [
      "Document de démonstration NorvelSuite",
      `Fichier : ${attachment.filename}`,
      `Type : ${attachment.mimeType}`,
      `Taille annoncée : ${attachment.size} octets`,
      "",
      "",
    ].join("\n");
    const line = "Contenu indisponible : ce fichier appartient au jeu de démonstration.\n";
    let text = head;
    while (text.length < length) text += line;
    return new Blob([text.slice(0, length)], { type: attachment.mimeType });
  }
  const signature = SIGNATURES.find(([pattern]) => pattern.test(attachment.mimeType))?.[1] ?? [];
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i += 1) bytes[i] = i < signature.length ? signature[i]! : (37 * i + 11) % 251;
  return new Blob([bytes], { type: attachment.mimeType });
}

export function createDemoMailService(options: DemoMailOptions = {}): MailService {
  const wait = () => pause(options.latency ?? (() => 30 + Math.floor(Math.random() * 111)));
  const folders: MailFolder[] = MAIL_FOLDERS.map((f) => ({ ...f }));
  const messages = new Map<Id, MailMessage>(MAIL_MESSAGES.map((m) => [m.id, clone(m)]));
  let created = 0;
  const owner: MailAddress = { email: DEMO_OWNER.email, name: DEMO_OWNER.displayName };

  const folderOfKind = (kind: MailFolder["kind"]) => folders.find((f) => f.kind === kind)!;
  const starred = folderOfKind("starred");
  const trash = folderOfKind("trash");
  const spam = folderOfKind("spam");
  const outside = (m: MailMessage) => m.folderId === trash.id || m.folderId === spam.id;

  function inFolder(m: MailMessage, folderId: Id | undefined): boolean {
    if (folderId === undefined) return !outside(m);
    if (folderId === starred.id) return m.flags.flagged && !outside(m);
    return m.folderId === folderId;
  }

  /** Message ids, conversation ids standing for all their messages; the missing ones apart. */
  function resolve(ids: readonly Id[]): { found: MailMessage[]; absent: Id[] } {
    const found = new Map<Id, MailMessage>();
    const absent: Id[] = [];
    for (const id of ids) {
      const one = messages.get(id);
      const thread = one ? [one] : [...messages.values()].filter((m) => m.threadId === id);
      if (thread.length === 0) absent.push(id);
      for (const m of thread) found.set(m.id, m);
    }
    return { found: [...found.values()], absent };
  }

  function update(id: Id, change: (m: MailMessage) => MailMessage) {
    const current = messages.get(id);
    if (current) messages.set(id, change(current));
  }

  const setFlags = (id: Id, flags: Partial<MailFlags>) => update(id, (m) => ({ ...m, flags: { ...m.flags, ...flags } }));

  function matches(m: MailMessage, query: Parameters<MailService["listThreads"]>[0]): boolean {
    if (!inFolder(m, query.folderId)) return false;
    if (query.unreadOnly && m.flags.seen) return false;
    if (query.flaggedOnly && !m.flags.flagged) return false;
    if (query.hasAttachments !== undefined && m.flags.hasAttachments !== query.hasAttachments) return false;
    if (query.since && m.date < query.since) return false;
    if (query.from && !compared(`${m.from.name ?? ""} ${m.from.email}`).includes(compared(query.from))) return false;
    if (query.search) {
      const haystack = compared(
        [m.subject, m.from.name ?? "", m.from.email, ...m.to.flatMap((a) => [a.name ?? "", a.email]), ...m.cc.flatMap((a) => [a.name ?? "", a.email]), m.snippet, m.body?.text ?? ""].join(" "),
      );
      const words = compared(query.search).split(/\s+/).filter(Boolean);
      if (!words.every((w) => haystack.includes(w))) return false;
    }
    return true;
  }

  function threadOf(group: readonly MailMessage[]): MailThread {
    const sorted = [...group].sort((a, b) => keyOf(a).localeCompare(keyOf(b)));
    const first = sorted[0]!;
    const latest = sorted[sorted.length - 1]!;
    const seen = new Set<string>();
    const participants: MailAddress[] = [];
    for (const m of sorted) {
      for (const a of [m.from, ...m.to, ...m.cc]) {
        const key = a.email.toLowerCase();
        if (seen.has(key)) continue;
        seen.add(key);
        participants.push({ ...a });
      }
    }
    return {
      id: first.threadId,
      folderId: latest.folderId,
      subject: withoutPrefixes(first.subject),
      participants,
      messageCount: sorted.length,
      unreadCount: sorted.filter((m) => !m.flags.seen).length,
      lastMessageAt: latest.date,
      snippet: latest.snippet,
      flags: {
        seen: sorted.every((m) => m.flags.seen),
        flagged: sorted.some((m) => m.flags.flagged),
        answered: latest.flags.answered,
        draft: sorted.some((m) => m.flags.draft),
        hasAttachments: sorted.some((m) => m.flags.hasAttachments),
      },
      attachmentCount: sorted.reduce((n, m) => n + m.attachments.length, 0),
    };
  }

  /** The next tick of the mail clock, and the clock's offset before it. */
  function tick(): { date: string; offset: number; counter: number } {
    const offset = created * 60;
    created += 1;
    return { date: new Date(NOW_MS + created * 60_000).toISOString(), offset, counter: created };
  }

  const newId = (kind: "brouillon" | "envoi", t: { offset: number; counter: number }) =>
    `msg-${kind}-${String(t.counter).padStart(3, "0")}-${t.offset}`;

  function attachmentsFor(draft: MailDraft): MailAttachment[] {
    const wanted = new Set(draft.attachmentIds);
    const list: MailAttachment[] = [];
    for (const m of messages.values()) {
      for (const a of m.attachments) if (wanted.has(m.id) || wanted.has(a.id)) list.push({ ...a });
    }
    return list;
  }

  function written(draft: MailDraft, id: Id, threadId: Id, folderId: Id, date: string, flags: MailFlags): MailMessage {
    const attachments = attachmentsFor(draft);
    return {
      id,
      threadId,
      folderId,
      subject: draft.subject,
      from: { ...owner },
      to: draft.to.map((a) => ({ ...a })),
      cc: draft.cc.map((a) => ({ ...a })),
      bcc: draft.bcc.map((a) => ({ ...a })),
      date,
      snippet: snippetOf(draft.bodyText),
      body: { text: draft.bodyText, ...(draft.bodyHtml !== "" ? { html: draft.bodyHtml } : {}) },
      attachments,
      flags: { ...flags, hasAttachments: attachments.length > 0 },
    };
  }

  return {
    async listFolders() {
      await wait();
      const all = [...messages.values()];
      return ok(
        folders.map((f) => {
          const inside = all.filter((m) => inFolder(m, f.id));
          return { ...f, totalCount: inside.length, unreadCount: inside.filter((m) => !m.flags.seen).length };
        }),
      );
    },

    async listThreads(query) {
      await wait();
      if (query.folderId !== undefined && !folders.some((f) => f.id === query.folderId)) return err(folderMissing(query.folderId));
      let after: string | null = null;
      if (query.cursor) {
        after = decodeKey(query.cursor);
        if (after === null) {
          return err(validation(`Curseur illisible : ${query.cursor}`, { userMessage: "La pagination a expiré. Rechargez la liste." }));
        }
      }
      const groups = new Map<Id, MailMessage[]>();
      for (const m of messages.values()) {
        if (!matches(m, query)) continue;
        const group = groups.get(m.threadId);
        if (group) group.push(m);
        else groups.set(m.threadId, [m]);
      }
      const keyed = [...groups.values()].map((group) => {
        const latest = group.reduce((a, b) => (keyOf(a) >= keyOf(b) ? a : b));
        return { key: keyOf(latest), thread: threadOf(group) };
      });
      keyed.sort((a, b) => b.key.localeCompare(a.key));
      const limit = Math.min(PAGE_MAX, Math.max(1, Math.trunc(query.limit ?? PAGE_DEFAULT) || PAGE_DEFAULT));
      const start = after === null ? 0 : keyed.findIndex((t) => t.key < after);
      const rest = start < 0 ? [] : keyed.slice(start);
      const page = rest.slice(0, limit);
      const last = page[page.length - 1];
      return ok({
        items: page.map((t) => t.thread),
        nextCursor: rest.length > limit && last ? encodeKey(last.key) : null,
        total: keyed.length,
      });
    },

    async getThread(threadId) {
      await wait();
      const list = [...messages.values()].filter((m) => m.threadId === threadId).sort((a, b) => keyOf(a).localeCompare(keyOf(b)));
      if (list.length === 0) return err(missing("Conversation", [threadId]));
      return ok(list.map(clone));
    },

    async getMessage(messageId) {
      await wait();
      const m = messages.get(messageId);
      return m ? ok(clone(m)) : err(missing("Message", [messageId]));
    },

    async markRead(ids, read) {
      await wait();
      const { found, absent } = resolve(ids);
      if (absent.length > 0) return err(missing("Message", absent));
      for (const m of found) setFlags(m.id, { seen: read });
      return ok();
    },

    async setFlag(ids, flagged) {
      await wait();
      const { found, absent } = resolve(ids);
      if (absent.length > 0) return err(missing("Message", absent));
      for (const m of found) setFlags(m.id, { flagged });
      return ok();
    },

    async move(ids, folderId) {
      await wait();
      const { found, absent } = resolve(ids);
      if (absent.length > 0) return err(missing("Message", absent));
      if (!folders.some((f) => f.id === folderId)) return err(folderMissing(folderId));
      for (const m of found) {
        if (folderId === starred.id) setFlags(m.id, { flagged: true });
        else update(m.id, (current) => ({ ...current, folderId }));
      }
      return ok();
    },

    async delete(ids) {
      await wait();
      const { found, absent } = resolve(ids);
      if (absent.length > 0) return err(missing("Message", absent));
      for (const m of found) {
        if (m.folderId === trash.id) messages.delete(m.id);
        else update(m.id, (current) => ({ ...current, folderId: trash.id }));
      }
      return ok();
    },

    async saveDraft(draft): Promise<Result<MailDraft>> {
      await wait();
      const replaced = draft.id !== undefined ? messages.get(draft.id) : undefined;
      if (draft.id !== undefined && !replaced) return err(missing("Brouillon", [draft.id]));
      const source = draft.inReplyToId !== undefined ? messages.get(draft.inReplyToId) : undefined;
      if (draft.inReplyToId !== undefined && !source) return err(missing("Message", [draft.inReplyToId]));
      if (draft.forwardOfId !== undefined && !messages.has(draft.forwardOfId)) return err(missing("Message", [draft.forwardOfId]));
      const t = tick();
      const id = draft.id ?? newId("brouillon", t);
      const threadId = replaced?.threadId ?? source?.threadId ?? `fil-${id}`;
      const drafts = folderOfKind("drafts");
      const flags: MailFlags = { seen: true, flagged: replaced?.flags.flagged ?? false, answered: false, draft: true, hasAttachments: false };
      messages.set(id, written(draft, id, threadId, drafts.id, t.date, flags));
      return ok({ ...draft, id });
    },

    async send(draft) {
      await wait();
      if (draft.to.length + draft.cc.length + draft.bcc.length === 0) {
        return err(validation("Aucun destinataire", { userMessage: "Ajoutez au moins un destinataire avant d’envoyer." }));
      }
      const source = draft.inReplyToId !== undefined ? messages.get(draft.inReplyToId) : undefined;
      if (draft.inReplyToId !== undefined && !source) return err(missing("Message", [draft.inReplyToId]));
      const t = tick();
      const id = newId("envoi", t);
      const threadId = source?.threadId ?? `fil-${id}`;
      const sent = folderOfKind("sent");
      const flags: MailFlags = { seen: true, flagged: false, answered: false, draft: false, hasAttachments: false };
      messages.set(id, written(draft, id, threadId, sent.id, t.date, flags));
      if (source) setFlags(source.id, { answered: true, seen: true });
      if (draft.id !== undefined) messages.delete(draft.id);
      return ok();
    },

    async downloadAttachment(messageId, attachmentId) {
      await wait();
      const m = messages.get(messageId);
      if (!m) return err(missing("Message", [messageId]));
      const attachment = m.attachments.find((a) => a.id === attachmentId);
      if (!attachment) return err(missing("Pièce jointe", [attachmentId]));
      return ok(attachmentContent(attachment));
    },

    async saveAttachment() {
      return err(notImplemented(SAVE_TEXT, { userMessage: SAVE_TEXT }));
    },
  };
}
