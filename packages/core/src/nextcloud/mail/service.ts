// The mail service of one mailbox over the native mail commands. The server hands out message
// windows, not conversations: the service caches the recent windows per folder, groups, filters and
// pages them itself; "older" pages past the windows read so far ask for the next window. It never opens a connection and knows no server: only the user name crosses.
import {
  err,
  ok,
  type Capability,
  type Id,
  type MailAddress,
  type MailFolder,
  type MailQuery,
  type MailThread,
  type MailThreadPage,
  type Result,
} from "@norvel/types";
import { notImplemented, unknownError, validation } from "../../errors";
import { clampLimit, decodeCursor, encodeCursor, fingerprintQuery } from "../../lib/cursor";
import type { MailService } from "../../ports/mail";
import type { MailAccountConfig } from "../config";
import {
  folderNotFoundError,
  mailErrorFromNative,
  noTrashError,
  threadNotFoundError,
  unreadableIdError,
} from "./errors";
import { toMailFolders } from "./folders";
import { folderPathOf, parseMessageId, parseThreadId, threadIdOf } from "./ids";
import { toMailMessage, toMailMessageWithBody } from "./messages";
import { displayableText } from "./text";
import type {
  AdresseSortante,
  MailAttachmentContentDto,
  MailBodyDto,
  MailFolderDto,
  MailHeaderDto,
  MailProbeDto,
  NativeArgs,
  NativeInvoke,
} from "./native";
import { findThreadGroup, groupIntoThreads, identityOf, matchesQuery, toMailThread } from "./threads";

export const IMAP_MAIL_CAPABILITIES: readonly Capability[] = ["mail.read", "mail.folders", "mail.search", "mail.send"];

export const MAIL_WINDOW_DEFAULT = 200;
export const MAIL_WINDOW_MAX = 200;
export const MAIL_CACHE_TTL_MS = 30_000;
export const MAIL_PAGE_DEFAULT = 30;
export const MAIL_PAGE_MAX = 100;
export const MAIL_SCANNED_FOLDERS = 8;
/** Windows a list may reach per folder: 10,000 messages with the largest window. */
export const MAIL_WINDOWS_MAX = 50;

export interface ImapMailDeps {
  readonly invoke: NativeInvoke;
  /** Only `username` is used: the mail server is fixed on the native side. */
  readonly account: MailAccountConfig;
  /** Headers fetched per folder, 1 to 200. */
  readonly windowSize?: number;
  readonly cacheTtlMs?: number;
  /** Milliseconds since 1970. */
  readonly now?: () => number;
}

/** Every call of the service: `username` first, a rejection turned into its AppError. */
async function callNative<T>(invoke: NativeInvoke, username: string, command: string, args: NativeArgs): Promise<Result<T>> {
  try {
    return ok(await invoke<T>(command, { username, ...args }));
  } catch (cause) {
    return err(mailErrorFromNative(cause));
  }
}

export async function probeImapAccount(invoke: NativeInvoke, account: MailAccountConfig): Promise<Result<MailProbeDto>> {
  const probe = await callNative<MailProbeDto>(invoke, account.username, "mail_test_connection", {});
  // Its error is shown as it is: a mail error text, which may carry the server's own words.
  if (!probe.ok || typeof probe.value.error !== "string") return probe;
  return ok({ ...probe.value, error: displayableText(probe.value.error, true) });
}

interface Cached<T> {
  readonly value: T;
  readonly expires: number;
}

const SKIPPED_IN_SCANS: ReadonlySet<string> = new Set(["trash", "spam"]);

function pathOf(folder: MailFolder): string | null {
  return folder.remotePath ?? folderPathOf(folder.id);
}

function recipients(list: readonly MailAddress[]): AdresseSortante[] {
  return list.map((a) => ({ email: a.email, name: a.name ?? null }));
}

/** Bytes from Base64, one byte per decoded character: never through a text, which would re-encode bytes above 127. */
function base64Bytes(content: string): Uint8Array<ArrayBuffer> | null {
  let binary: string;
  try {
    binary = atob(content);
  } catch {
    return null;
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** References kept on a reply: the conversation's first message and the latest ones. */
export const MAIL_REFERENCES_KEPT = 20;

const MESSAGE_ID_TEXT = /^[\x21-\x3b\x3d\x3f-\x7e]+@[\x21-\x3b\x3d\x3f-\x7e]+$/;

/** A Message-ID the native side accepts in a header (printable ASCII, no brackets), else null. */
function usableMessageId(id: string | null | undefined): string | null {
  const bare = (id ?? "").trim().replace(/^<(.*)>$/, "$1");
  return bare.length <= 900 && MESSAGE_ID_TEXT.test(bare) ? bare : null;
}

/** In-Reply-To and References of a reply to this header (RFC 5322 section 3.6.4). */
export function replyThreading(answered: MailHeaderDto): { inReplyTo: string | null; references: string[] } {
  const inReplyTo = usableMessageId(answered.messageId);
  const chain = (answered.references ?? []).length > 0 ? (answered.references ?? []) : [answered.inReplyTo];
  const references: string[] = [];
  for (const id of [...chain, inReplyTo]) {
    const usable = usableMessageId(id);
    if (usable !== null && !references.includes(usable)) references.push(usable);
  }
  const kept =
    references.length > MAIL_REFERENCES_KEPT ? [references[0]!, ...references.slice(-(MAIL_REFERENCES_KEPT - 1))] : references;
  return { inReplyTo, references: kept };
}

export function createImapMailService(deps: ImapMailDeps): MailService {
  const { invoke } = deps;
  const username = deps.account.username;
  const asked = deps.windowSize !== undefined && Number.isFinite(deps.windowSize) ? Math.floor(deps.windowSize) : MAIL_WINDOW_DEFAULT;
  const windowSize = Math.min(MAIL_WINDOW_MAX, Math.max(1, asked));
  const ttl = deps.cacheTtlMs ?? MAIL_CACHE_TTL_MS;
  const now = deps.now ?? Date.now;

  let folderCache: Cached<MailFolder[]> | undefined;
  const windowCache = new Map<string, Cached<MailHeaderDto[]>>();
  // Loads already asked of the server: the list and the open conversation ask for the same window
  // at once, and each read costs a connection. A change empties this with the caches, and a load
  // begun before the change keeps its answer out of them, since it may predate the change.
  const inFlight = new Map<string, Promise<Result<unknown>>>();
  let generation = 0;
  // Windows reached per folder by the lists: a conversation found in an older window stays
  // openable, and the caches emptied by a change refill to the same depth.
  const depth = new Map<string, number>();

  // A folder or message the server no longer has as listed (gone, or the folder rebuilt since
  // its window was read): the cached lists are stale, and "Actualisez la liste" must read anew.
  const call = async <T>(command: string, args: NativeArgs): Promise<Result<T>> => {
    const answer = await callNative<T>(invoke, username, command, args);
    if (!answer.ok && answer.error.details?.imapCode === "dossier_introuvable") clearCaches();
    return answer;
  };

  function clearCaches(): void {
    folderCache = undefined;
    windowCache.clear();
    inFlight.clear();
    generation += 1;
  }

  function shared<T>(key: string, load: (current: () => boolean) => Promise<Result<T>>): Promise<Result<T>> {
    const running = inFlight.get(key);
    if (running) return running as Promise<Result<T>>;
    const started = generation;
    const promise = load(() => generation === started).finally(() => {
      if (inFlight.get(key) === promise) inFlight.delete(key);
    });
    inFlight.set(key, promise);
    return promise;
  }

  async function loadFolders(): Promise<Result<MailFolder[]>> {
    if (folderCache && folderCache.expires > now()) return ok(folderCache.value);
    return shared("folders", async (current) => {
      const listed = await call<MailFolderDto[]>("mail_list_folders", {});
      if (!listed.ok) return listed;
      const folders = toMailFolders(listed.value ?? []);
      if (current()) folderCache = { value: folders, expires: now() + ttl };
      return ok(folders);
    });
  }

  async function loadWindow(path: string, search: string | null, index: number): Promise<Result<MailHeaderDto[]>> {
    const offset = index * windowSize;
    const key = `${path}\u0000${search ?? ""}\u0000${offset}`;
    const cached = windowCache.get(key);
    if (cached && cached.expires > now()) return ok(cached.value);
    return shared(`window\u0000${key}`, async (current) => {
      const listed = await call<MailHeaderDto[]>("mail_list_messages", { folder: path, limit: windowSize, offset, search });
      if (!listed.ok) return listed;
      const headers = listed.value ?? [];
      if (current()) windowCache.set(key, { value: headers, expires: now() + ttl });
      return ok(headers);
    });
  }

  /**
   * The first `count` windows of a folder, joined; `complete` when the last one came back short, so
   * that nothing older remains. Mail arriving between two reads shifts the windows: a message read
   * twice is kept once.
   */
  async function loadWindows(
    path: string,
    search: string | null,
    count: number,
  ): Promise<Result<{ headers: MailHeaderDto[]; complete: boolean }>> {
    const headers: MailHeaderDto[] = [];
    const seen = new Set<number>();
    for (let index = 0; index < count; index += 1) {
      const window = await loadWindow(path, search, index);
      if (!window.ok) return window;
      for (const h of window.value) {
        if (seen.has(h.uid)) continue;
        seen.add(h.uid);
        headers.push(h);
      }
      if (window.value.length < windowSize) return ok({ headers, complete: true });
    }
    return ok({ headers, complete: false });
  }

  /** Every header of the windows the lists reached in this folder. */
  async function reachedHeaders(path: string): Promise<Result<MailHeaderDto[]>> {
    const joined = await loadWindows(path, null, depth.get(path) ?? 1);
    return joined.ok ? ok(joined.value.headers) : joined;
  }

  /** The conversations of the windows reached, messages marked for deletion left out. */
  async function folderGroups(path: string) {
    const headers = await reachedHeaders(path);
    if (!headers.ok) return headers;
    return ok(groupIntoThreads(headers.value.filter((h) => h.deleted !== true)));
  }

  /**
   * Message ids per folder, folders in order of first appearance. A conversation id stands for
   * every message of that conversation, so the screens act on conversations with the same calls.
   */
  async function uidsByFolder(ids: readonly Id[]): Promise<Result<Map<string, number[]>>> {
    const byFolder = new Map<string, number[]>();
    const add = (path: string, uid: number) => {
      const uids = byFolder.get(path);
      if (!uids) byFolder.set(path, [uid]);
      else if (!uids.includes(uid)) uids.push(uid);
    };
    for (const id of ids) {
      const message = parseMessageId(id);
      if (message) {
        add(message.folderPath, message.uid);
        continue;
      }
      const thread = parseThreadId(id);
      if (!thread) return err(unreadableIdError(id));
      const groups = await folderGroups(thread.folderPath);
      if (!groups.ok) return groups;
      const group = findThreadGroup(groups.value, thread.key);
      if (!group) return err(threadNotFoundError(id));
      for (const header of group.messages) add(thread.folderPath, header.uid);
    }
    return ok(byFolder);
  }

  /**
   * One change call per folder, one after another; the first failure is the answer. `noted`, when
   * given, writes a change that succeeded into the caches instead of emptying them.
   */
  async function changeEach(
    byFolder: Map<string, number[]>,
    change: (path: string, uids: number[]) => Promise<Result<unknown>> | null,
    noted?: (path: string, uids: number[]) => void,
  ): Promise<Result<void>> {
    let changed = false;
    let whole = false;
    try {
      for (const [path, uids] of byFolder) {
        const pending = change(path, uids);
        if (!pending) continue;
        changed = true;
        const done = await pending;
        if (!done.ok) return done;
      }
      whole = true;
      return ok();
    } finally {
      // A failure after a first folder changed still leaves the cached windows stale.
      if (changed && (!whole || !noted)) clearCaches();
      else if (changed && noted) {
        for (const [path, uids] of byFolder) noted(path, uids);
        // The folders' unread counts changed, and a load begun before the change keeps out.
        folderCache = undefined;
        inFlight.clear();
        generation += 1;
      }
    }
  }

  /**
   * A flag the server has just set, written into the folder's cached windows: a marking as read
   * at each opened conversation no longer empties them, to be read again at the next opening.
   * A search window is dropped, since the server chose its messages by their flags too.
   */
  function noteFlags(path: string, uids: readonly number[], field: "seen" | "flagged", value: boolean): void {
    const changed = new Set(uids);
    for (const [key, cached] of windowCache) {
      const [folder, search] = key.split("\u0000");
      if (folder !== path) continue;
      if (search !== "") {
        windowCache.delete(key);
        continue;
      }
      const headers = cached.value.map((h) => (changed.has(h.uid) && h[field] !== value ? { ...h, [field]: value } : h));
      windowCache.set(key, { value: headers, expires: cached.expires });
    }
  }

  async function setFlags(ids: readonly Id[], flag: "seen" | "flagged", value: boolean): Promise<Result<void>> {
    if (ids.length === 0) return ok();
    const byFolder = await uidsByFolder(ids);
    if (!byFolder.ok) return byFolder;
    return changeEach(
      byFolder.value,
      (folder, uids) => call("mail_set_flags", { folder, uids, flag, value }),
      (folder, uids) => noteFlags(folder, uids, flag, value),
    );
  }

  async function findFolder(folderId: Id): Promise<Result<{ folder: MailFolder; path: string }>> {
    const folders = await loadFolders();
    if (!folders.ok) return folders;
    const folder = folders.value.find((f) => f.id === folderId);
    const path = folder ? pathOf(folder) : null;
    return folder && path !== null ? ok({ folder, path }) : err(folderNotFoundError(folderId));
  }

  /** The header of the message a draft answers: from the cached window, else fetched. */
  async function answeredHeader(messageId: Id | undefined): Promise<MailHeaderDto | null> {
    const ref = messageId === undefined ? null : parseMessageId(messageId);
    if (!ref) return null;
    const window = await reachedHeaders(ref.folderPath);
    const cached = window.ok ? window.value.find((h) => h.uid === ref.uid) : undefined;
    if (cached) return cached;
    const body = await call<MailBodyDto>("mail_fetch_message", { folder: ref.folderPath, uid: ref.uid });
    return body.ok ? body.value.header : null;
  }

  async function listThreads(query: MailQuery): Promise<Result<MailThreadPage>> {
    const folders = await loadFolders();
    if (!folders.ok) return folders;
    let targets: MailFolder[];
    if (query.folderId !== undefined) {
      const target = folders.value.find((f) => f.id === query.folderId);
      if (!target) return err(folderNotFoundError(query.folderId));
      targets = [target];
    } else {
      targets = folders.value.filter((f) => !SKIPPED_IN_SCANS.has(f.kind)).slice(0, MAIL_SCANNED_FOLDERS);
    }
    const search = query.search?.trim() || null;
    // The cursor carries the number of windows read along with the rank: a page past the last
    // conversation read asks for one more window, never for the whole folder at once.
    const mark = fingerprintQuery(query);
    const decoded = decodeCursor(query.cursor);
    const [cursorMark, cursorWindows] = decoded ? decoded.fingerprint.split("~") : [];
    const own = decoded !== undefined && cursorMark === mark && /^[1-9][0-9]*$/.test(cursorWindows ?? "");
    const count = own ? Math.min(MAIL_WINDOWS_MAX, Number(cursorWindows)) : 1;
    const windows = await Promise.all(
      targets.map((folder) => {
        const path = pathOf(folder);
        return path === null ? Promise.resolve(err(folderNotFoundError(folder.id))) : loadWindows(path, search, count);
      }),
    );
    const threads: MailThread[] = [];
    const failures = windows.filter((w) => !w.ok);
    // A scan in which every folder failed is a failure, not an empty mailbox.
    if (failures.length > 0 && failures.length === windows.length) return failures[0]!;
    let complete = true;
    windows.forEach((window, i) => {
      if (!window.ok) return;
      if (!window.value.complete) complete = false;
      const path = pathOf(targets[i]!);
      if (search === null && path !== null) depth.set(path, Math.max(depth.get(path) ?? 1, count));
      for (const group of groupIntoThreads(window.value.headers.filter((h) => matchesQuery(h, query)))) threads.push(toMailThread(group));
    });
    threads.sort((a, b) =>
      a.lastMessageAt !== b.lastMessageAt ? (a.lastMessageAt < b.lastMessageAt ? 1 : -1) : a.id < b.id ? 1 : a.id > b.id ? -1 : 0,
    );
    const limit = clampLimit(query.limit, { defaultLimit: MAIL_PAGE_DEFAULT, maxLimit: MAIL_PAGE_MAX });
    const offset = own ? Math.min(decoded.offset, threads.length) : 0;
    const items = threads.slice(offset, offset + limit);
    const end = offset + items.length;
    const cursorAt = (windowsRead: number) => encodeCursor({ offset: end, fingerprint: `${mark}~${windowsRead}` });
    const older = !complete && count < MAIL_WINDOWS_MAX;
    return ok({
      items,
      nextCursor: end < threads.length ? cursorAt(count) : older ? cursorAt(count + 1) : null,
      // Until the oldest window is read, the number of conversations is unknown.
      ...(complete ? { total: threads.length } : {}),
      ...(end >= threads.length && older ? { olderOnServer: true } : {}),
    });
  }

  return {
    listFolders: loadFolders,
    listThreads,

    async getThread(threadId) {
      const thread = parseThreadId(threadId);
      if (!thread) return err(unreadableIdError(threadId));
      const groups = await folderGroups(thread.folderPath);
      if (!groups.ok) return groups;
      const group = findThreadGroup(groups.value, thread.key);
      if (!group) return err(threadNotFoundError(threadId));
      return ok(group.messages.map((h) => toMailMessage(h, threadId)));
    },

    async getMessage(messageId) {
      const ref = parseMessageId(messageId);
      if (!ref) return err(unreadableIdError(messageId));
      // Side by side: when the window is not cached (a change just emptied the caches), reading
      // it after the body would add a whole connection to the opening of the message.
      const [body, window] = await Promise.all([
        call<MailBodyDto>("mail_fetch_message", { folder: ref.folderPath, uid: ref.uid }),
        reachedHeaders(ref.folderPath),
      ]);
      if (!body.ok) return body;
      // The thread key is a nicety: a window that cannot be read leaves the message its own.
      const group = window.ok ? groupIntoThreads(window.value).find((g) => g.messages.some((h) => h.uid === ref.uid)) : undefined;
      const key = group ? group.key : identityOf(body.value.header);
      return ok(toMailMessageWithBody(body.value, threadIdOf(ref.folderPath, key)));
    },

    markRead: (ids, read) => setFlags(ids, "seen", read),
    setFlag: (ids, flagged) => setFlags(ids, "flagged", flagged),

    async move(ids, folderId) {
      if (ids.length === 0) return ok();
      const target = await findFolder(folderId);
      if (!target.ok) return target;
      const byFolder = await uidsByFolder(ids);
      if (!byFolder.ok) return byFolder;
      return changeEach(byFolder.value, (folder, uids) =>
        folder === target.value.path ? null : call("mail_move", { folder, uids, target: target.value.path }),
      );
    },

    async delete(ids) {
      if (ids.length === 0) return ok();
      const folders = await loadFolders();
      if (!folders.ok) return folders;
      const trash = folders.value.find((f) => f.kind === "trash");
      const trashPath = trash ? pathOf(trash) : null;
      if (trashPath === null) return err(noTrashError());
      const byFolder = await uidsByFolder(ids);
      if (!byFolder.ok) return byFolder;
      // Already in the trash: marked deleted, the server purges them later.
      return changeEach(byFolder.value, (folder, uids) =>
        folder === trashPath
          ? call("mail_set_flags", { folder, uids, flag: "deleted", value: true })
          : call("mail_move", { folder, uids, target: trashPath }),
      );
    },

    async saveDraft() {
      return err(
        notImplemented("L’enregistrement d’un brouillon n’est pas implémenté sur ce connecteur", {
          userMessage: "Les brouillons ne sont pas encore enregistrés sur le serveur. Votre texte reste dans la fenêtre de rédaction.",
        }),
      );
    },

    async send(draft) {
      if (draft.to.length + draft.cc.length + draft.bcc.length === 0) {
        return err(validation("Aucun destinataire", { userMessage: "Indiquez au moins un destinataire." }));
      }
      // Without a folder list the message still leaves, only without its Sent copy.
      const folders = await loadFolders();
      const sent = folders.ok ? folders.value.find((f) => f.kind === "sent") : undefined;
      const sentFolder = sent ? pathOf(sent) : null;
      // A reply whose original cannot be read now still leaves, only outside its conversation.
      const answered = await answeredHeader(draft.inReplyToId);
      const threading = answered ? replyThreading(answered) : null;
      const answer = await call<boolean>("mail_send", {
        to: recipients(draft.to),
        cc: recipients(draft.cc),
        bcc: recipients(draft.bcc),
        subject: draft.subject,
        bodyText: draft.bodyText,
        attachments: (draft.attachments ?? []).map((a) => a.path),
        sentFolder,
        ...(threading ? { inReplyTo: threading.inReplyTo, references: threading.references } : {}),
      });
      if (!answer.ok) return answer;
      clearCaches();
      return ok();
    },

    async downloadAttachment(messageId, attachmentId) {
      const ref = parseMessageId(messageId);
      if (!ref) return err(unreadableIdError(messageId));
      const fetched = await call<MailAttachmentContentDto>("mail_fetch_attachment", {
        folder: ref.folderPath,
        uid: ref.uid,
        attachmentId: String(attachmentId),
      });
      if (!fetched.ok) return fetched;
      const bytes = base64Bytes(fetched.value.content);
      if (!bytes) {
        return err(unknownError("Contenu Base64 illisible", { userMessage: "Cette pièce jointe n’a pas pu être lue." }));
      }
      return ok(new Blob([bytes], { type: fetched.value.mimeType }));
    },

    async saveAttachment(messageId, attachmentId) {
      const ref = parseMessageId(messageId);
      if (!ref) return err(unreadableIdError(messageId));
      return call<string | null>("mail_save_attachment", { folder: ref.folderPath, uid: ref.uid, attachmentId: String(attachmentId) });
    },
  };
}
