// The mail service of one mailbox over the native mail commands. The server hands out message
// windows, not conversations: the listing module beside it groups and pages them; this closure
// reads, changes and sends. It never opens a connection and knows no server: only the user name
// crosses.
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
import { displayableText, isReplySubject } from "./text";
import type {
  AdresseSortante,
  MailAttachmentContentDto,
  MailBodyDto,
  MailFolderDto,
  MailHeaderDto,
  MailProbeDto,
  MailWindowDto,
  NativeArgs,
  NativeInvoke,
} from "./native";
import { MAIL_WINDOW_DEFAULT, MAIL_WINDOW_MAX, createMailListings, pathOf, type Listing } from "./listing";
import { groupIntoThreads, identityOf, keyOf, type ThreadGroup } from "./threads";

export const IMAP_MAIL_CAPABILITIES: readonly Capability[] = ["mail.read", "mail.folders", "mail.search", "mail.send"];

export const MAIL_CACHE_TTL_MS = 30_000;
/** Conversations whose members are remembered, the latest opened or acted on. */
const MEMBERS_KEPT = 2000;
export {
  MAIL_LISTING_TTL_MS,
  MAIL_PAGE_DEFAULT,
  MAIL_PAGE_MAX,
  MAIL_SCANNED_FOLDERS,
  MAIL_WINDOW_DEFAULT,
  MAIL_WINDOW_MAX,
} from "./listing";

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
  // Loads already asked of the server: the list and the open conversation ask for the same window
  // at once, and each read costs a connection. A change empties this with the caches, and a load
  // begun before the change keeps its answer out of them, since it may predate the change.
  const inFlight = new Map<string, Promise<Result<unknown>>>();
  let generation = 0;
  // What each conversation opened or listed here held: found again by any of them when the
  // message whose Message-ID names it is gone (another client expunged it).
  const membersOf = new Map<string, readonly number[]>();

  // A folder or message the server no longer has as listed (gone, or the folder rebuilt since
  // its window was read): the cached lists are stale, and "Actualisez la liste" must read anew.
  const call = async <T>(command: string, args: NativeArgs): Promise<Result<T>> => {
    const answer = await callNative<T>(invoke, username, command, args);
    if (!answer.ok && answer.error.details?.imapCode === "dossier_introuvable") clearCaches();
    return answer;
  };

  function clearCaches(): void {
    folderCache = undefined;
    listings.clear();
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

  const listings = createMailListings({ windowSize, ttl, now, call, shared });

  function remember(threadId: string, members: readonly number[]): void {
    membersOf.delete(threadId);
    membersOf.set(threadId, members);
    if (membersOf.size > MEMBERS_KEPT) membersOf.delete(membersOf.keys().next().value!);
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

  const changedFolder = (path: string) =>
    mailErrorFromNative(
      `dossier_introuvable: Le dossier « ${path} » a changé sur le serveur depuis l’affichage de sa liste : rien n’a été fait. Actualisez la liste.`,
    );

  /**
   * The conversation of that key as the folder's lists showed it under `validity` (the deepest
   * listing first, then those of searches), messages marked for deletion left out; a folder now
   * under another UIDVALIDITY is refused, one never listed here is read.
   */
  async function findGroup(
    path: string,
    validity: number,
    key: string,
    threadId: string,
  ): Promise<Result<{ group: ThreadGroup; listing: Listing } | undefined>> {
    const first = await listings.loadListing(path);
    if (!first.ok) return first;
    if ((first.value.validity ?? 0) !== validity) return err(changedFolder(path));
    const remembered = membersOf.get(threadId) ?? [];
    for (const listing of [first.value, ...listings.searchListings(path, validity)]) {
      let group = listing.grouping.find(key);
      for (const uid of remembered) {
        if (group) break;
        const root = listing.grouping.rootOf(uid);
        const found = root === undefined ? undefined : listing.grouping.group(root);
        if (found) group = { key, messages: found.messages };
      }
      const messages = group?.messages.filter((h) => h.deleted !== true) ?? [];
      if (group && messages.length > 0) return ok({ group: { key: group.key, messages }, listing });
    }
    return ok(undefined);
  }

  /**
   * The members of a conversation below the lowest UID its folder's listing reached: the server
   * is asked only there (a text search finds them by the Message-ID of its first message in
   * References and In-Reply-To), under the same UIDVALIDITY; what joins is added to the listing,
   * so that the list's actions reach it too. A failure leaves the conversation as listed.
   */
  async function olderMembers(path: string, validity: number, found: { group: ThreadGroup; listing: Listing }): Promise<readonly MailHeaderDto[]> {
    const { group, listing } = found;
    if (listing.complete || listing.search !== null) return group.messages;
    const oldest = group.messages[0]!;
    // A conversation whose first message is listed has no older member to look for.
    const answers = (oldest.references ?? []).length > 0 || Boolean(oldest.inReplyTo) || isReplySubject(oldest.subject ?? "");
    if (!answers) return group.messages;
    const root = usableMessageId(oldest.references?.[0] ?? oldest.inReplyTo ?? oldest.messageId);
    if (root === null) return group.messages;
    const floor = listing.floor;
    const searched = await shared(`members\u0000${path}\u0000${validity}\u0000${floor}\u0000${root}`, () =>
      call<MailWindowDto>("mail_list_window", { folder: path, limit: windowSize, search: root, beforeUid: floor, uidValidity: validity }),
    );
    if (!searched.ok) return group.messages;
    const extra = (searched.value.messages ?? []).filter((h) => h.deleted !== true && (h.uidValidity ?? 0) === validity);
    if (extra.length === 0) return group.messages;
    const members = new Set(group.messages.map((h) => h.uid));
    const joined = groupIntoThreads([...group.messages, ...extra]).find((g) => g.messages.some((h) => members.has(h.uid)));
    if (!joined) return group.messages;
    listings.addMembers(listing, joined.messages.filter((h) => !members.has(h.uid)));
    return joined.messages;
  }

  interface Targets {
    readonly path: string;
    readonly validity: number;
    readonly uids: number[];
  }

  /**
   * Message ids per folder and UIDVALIDITY, in order of first appearance. A conversation id
   * stands for every message of that conversation the lists and the reader reached, so the
   * screens act on conversations with the same calls.
   */
  async function uidsByFolder(ids: readonly Id[]): Promise<Result<Map<string, Targets>>> {
    const byFolder = new Map<string, Targets>();
    const add = (path: string, validity: number, uid: number) => {
      const key = `${path}\u0000${validity}`;
      const found = byFolder.get(key);
      if (!found) byFolder.set(key, { path, validity, uids: [uid] });
      else if (!found.uids.includes(uid)) found.uids.push(uid);
    };
    for (const id of ids) {
      const message = parseMessageId(id);
      if (message) {
        add(message.folderPath, message.validity, message.uid);
        continue;
      }
      const thread = parseThreadId(id);
      if (!thread) return err(unreadableIdError(id));
      const found = await findGroup(thread.folderPath, thread.validity, thread.key, id);
      if (!found.ok) return found;
      if (!found.value) return err(threadNotFoundError(id));
      for (const header of found.value.group.messages) add(thread.folderPath, thread.validity, header.uid);
      // Those the reader showed, below the windows a list read anew holds: a UID gone since acts on nothing.
      for (const uid of membersOf.get(id) ?? []) add(thread.folderPath, thread.validity, uid);
    }
    return ok(byFolder);
  }

  /**
   * One change call per folder, one after another; the first failure is the answer. `noted`
   * writes a change that succeeded into the kept listings instead of emptying them.
   */
  async function changeEach(
    byFolder: Map<string, Targets>,
    change: (t: Targets) => Promise<Result<unknown>> | null,
    noted: (t: Targets) => void,
  ): Promise<Result<void>> {
    let changed = false;
    let whole = false;
    try {
      for (const t of byFolder.values()) {
        const pending = change(t);
        if (!pending) continue;
        changed = true;
        const done = await pending;
        if (!done.ok) return done;
      }
      whole = true;
      return ok();
    } finally {
      // A failure after a first folder changed still leaves the kept listings stale.
      if (changed && !whole) clearCaches();
      else if (changed) {
        for (const t of byFolder.values()) noted(t);
        // The folders' counts changed, and a load begun before the change keeps out.
        folderCache = undefined;
        inFlight.clear();
        generation += 1;
      }
    }
  }

  /**
   * Messages that left the folder (moved, or deleted in the trash), gone from its listings; the
   * folder they went to lists its first page anew, with them.
   */
  const noteGone = (target: string | null) => (t: Targets) => {
    listings.noteGone(t.path, t.validity, t.uids);
    if (target !== null) listings.noteArrived(target);
  };

  async function setFlags(ids: readonly Id[], flag: "seen" | "flagged", value: boolean): Promise<Result<void>> {
    if (ids.length === 0) return ok();
    const byFolder = await uidsByFolder(ids);
    if (!byFolder.ok) return byFolder;
    return changeEach(
      byFolder.value,
      (t) => call("mail_set_flags", { folder: t.path, uidValidity: t.validity, uids: t.uids, flag, value }),
      (t) => listings.noteFlags(t.path, t.validity, t.uids, flag, value),
    );
  }

  async function findFolder(folderId: Id): Promise<Result<{ folder: MailFolder; path: string }>> {
    const folders = await loadFolders();
    if (!folders.ok) return folders;
    const folder = folders.value.find((f) => f.id === folderId);
    const path = folder ? pathOf(folder) : null;
    return folder && path !== null ? ok({ folder, path }) : err(folderNotFoundError(folderId));
  }

  /** The header of the message a draft answers: from the kept listing, else fetched. */
  async function answeredHeader(messageId: Id | undefined): Promise<MailHeaderDto | null> {
    const ref = messageId === undefined ? null : parseMessageId(messageId);
    if (!ref) return null;
    const listing = await listings.loadListing(ref.folderPath);
    const l = listing.ok && (listing.value.validity ?? 0) === ref.validity ? listing.value : undefined;
    const cached = l?.headers.get(ref.uid);
    if (cached) return cached;
    const body = await call<MailBodyDto>("mail_fetch_message", { folder: ref.folderPath, uidValidity: ref.validity, uid: ref.uid });
    return body.ok ? body.value.header : null;
  }

  async function listThreads(query: MailQuery): Promise<Result<MailThreadPage>> {
    const folders = await loadFolders();
    if (!folders.ok) return folders;
    return listings.listThreads(query, folders.value);
  }

  /** The conversation as the lists hold it, or its refusal. */
  async function listedThread(threadId: Id) {
    const thread = parseThreadId(threadId);
    if (!thread) return err(unreadableIdError(threadId));
    const found = await findGroup(thread.folderPath, thread.validity, thread.key, threadId);
    if (!found.ok) return found;
    if (!found.value) return err(threadNotFoundError(threadId));
    remember(threadId, found.value.group.messages.map((h) => h.uid));
    return ok({ thread, found: found.value });
  }

  return {
    listFolders: loadFolders,
    listThreads,

    async getThread(threadId) {
      const listed = await listedThread(threadId);
      if (!listed.ok) return listed;
      return ok(listed.value.found.group.messages.map((h) => toMailMessage(h, threadId)));
    },

    async completeThread(threadId) {
      const listed = await listedThread(threadId);
      if (!listed.ok) return listed;
      const { thread, found } = listed.value;
      const whole = await olderMembers(thread.folderPath, thread.validity, found);
      remember(threadId, whole.map((h) => h.uid));
      return ok(whole.map((h) => toMailMessage(h, threadId)));
    },

    async getMessage(messageId) {
      const ref = parseMessageId(messageId);
      if (!ref) return err(unreadableIdError(messageId));
      // Side by side: when the folder is not listed here (a change just emptied the caches),
      // reading its window after the body would add a whole connection to the opening.
      const [body, listing] = await Promise.all([
        call<MailBodyDto>("mail_fetch_message", { folder: ref.folderPath, uidValidity: ref.validity, uid: ref.uid }),
        listings.loadListing(ref.folderPath),
      ]);
      if (!body.ok) return body;
      // The thread key is a nicety: a window that cannot be read leaves the message its own.
      const l = listing.ok && (listing.value.validity ?? 0) === ref.validity ? listing.value : undefined;
      const root = l?.grouping.rootOf(ref.uid);
      const group = root === undefined ? undefined : l?.grouping.group(root);
      const key = group ? keyOf(group) : identityOf(body.value.header);
      return ok(toMailMessageWithBody(body.value, threadIdOf(ref.folderPath, key, ref.validity)));
    },

    markRead: (ids, read) => setFlags(ids, "seen", read),
    setFlag: (ids, flagged) => setFlags(ids, "flagged", flagged),

    async move(ids, folderId) {
      if (ids.length === 0) return ok();
      const target = await findFolder(folderId);
      if (!target.ok) return target;
      const byFolder = await uidsByFolder(ids);
      if (!byFolder.ok) return byFolder;
      return changeEach(
        byFolder.value,
        (t) => (t.path === target.value.path ? null : call("mail_move", { folder: t.path, uidValidity: t.validity, uids: t.uids, target: target.value.path })),
        noteGone(target.value.path),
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
      return changeEach(
        byFolder.value,
        (t) =>
          t.path === trashPath
            ? call("mail_set_flags", { folder: t.path, uidValidity: t.validity, uids: t.uids, flag: "deleted", value: true })
            : call("mail_move", { folder: t.path, uidValidity: t.validity, uids: t.uids, target: trashPath }),
        noteGone(trashPath),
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
        uidValidity: ref.validity,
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
      return call<string | null>("mail_save_attachment", {
        folder: ref.folderPath,
        uidValidity: ref.validity,
        uid: ref.uid,
        attachmentId: String(attachmentId),
      });
    },
  };
}
