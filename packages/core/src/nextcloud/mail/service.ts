// The mail service of one mailbox over the native mail commands. The server hands out message
// windows, not conversations: the service groups, filters and pages them itself. A listing is
// anchored on its first window's highest UID and the folder's UIDVALIDITY, each older window on
// the lowest UID read so far, and each page on what the pages before it showed (carried in the
// cursor): messages arriving or expunged between pages, or a folder rebuilt meanwhile, neither
// list a conversation twice nor skip one. It never opens a connection and knows no server: only
// the user name crosses.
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
import { clampLimit, fingerprintQuery } from "../../lib/cursor";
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
import { findThreadGroup, groupIntoThreads, identityOf, matchesQuery, toMailThread, type ThreadGroup } from "./threads";

export const IMAP_MAIL_CAPABILITIES: readonly Capability[] = ["mail.read", "mail.folders", "mail.search", "mail.send"];

export const MAIL_WINDOW_DEFAULT = 200;
export const MAIL_WINDOW_MAX = 200;
export const MAIL_CACHE_TTL_MS = 30_000;
/** How long a listing's windows stay for its later pages: a user reads page after page. */
export const MAIL_LISTING_TTL_MS = 15 * 60_000;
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

/**
 * The windows of one folder read for one listing, newest UIDs first. `top`: the highest UID of its
 * first window (0: empty folder); each later window holds UIDs below every one read before, under
 * the same `validity`.
 */
interface Listing {
  readonly path: string;
  readonly search: string | null;
  readonly validity: number | null;
  readonly top: number;
  windows: MailHeaderDto[][];
  complete: boolean;
  /** When a first page may no longer reuse it (later pages may, until `kept`). */
  fresh: number;
  kept: number;
}

/** What a page cursor carries: the windows read, each folder's anchor, and the pages shown so far. */
interface ListingCursor {
  readonly mark: string;
  readonly windows: number;
  /** Folder path -> [UIDVALIDITY or -1, top]. */
  readonly anchors: Readonly<Record<string, readonly [number, number]>>;
  /** Per page shown: the windows it was cut from, then its last conversation's date and id. */
  readonly shown: readonly (readonly [number, string, string])[];
}

function encodeListingCursor(cursor: ListingCursor): string {
  const bytes = new TextEncoder().encode(JSON.stringify([cursor.mark, cursor.windows, cursor.anchors, cursor.shown]));
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

const isCount = (v: unknown): v is number => typeof v === "number" && Number.isInteger(v) && v >= 0 && v <= 0xffff_ffff;

/** The cursor when it is one of this query's; anything else reads as the first page. */
function decodeListingCursor(text: string | undefined, mark: string): ListingCursor | null {
  if (text === undefined || text === "" || !/^[A-Za-z0-9_-]+$/.test(text)) return null;
  let parsed: unknown;
  try {
    const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
    parsed = JSON.parse(new TextDecoder().decode(Uint8Array.from(binary, (c) => c.charCodeAt(0))));
  } catch {
    return null;
  }
  if (!Array.isArray(parsed) || parsed.length !== 4) return null;
  const [m, windows, anchors, shown] = parsed as unknown[];
  if (m !== mark || !isCount(windows) || windows < 1 || typeof anchors !== "object" || anchors === null || !Array.isArray(shown))
    return null;
  const checked: Record<string, readonly [number, number]> = {};
  for (const [path, anchor] of Object.entries(anchors as Record<string, unknown>)) {
    if (!Array.isArray(anchor) || anchor.length !== 2) return null;
    const [v, top] = anchor as unknown[];
    if (!(v === -1 || isCount(v)) || !isCount(top)) return null;
    checked[path] = [v as number, top as number];
  }
  for (const entry of shown as unknown[]) {
    if (!Array.isArray(entry) || entry.length !== 3) return null;
    const [w, date, id] = entry as unknown[];
    if (!isCount(w) || w < 1 || typeof date !== "string" || typeof id !== "string") return null;
  }
  return { mark, windows, anchors: checked, shown: shown as [number, string, string][] };
}

/** Newest conversation first; equal dates by id, so that an anchor names one place. */
function newerFirst(a: { lastMessageAt: string; id: string }, b: { lastMessageAt: string; id: string }): number {
  if (a.lastMessageAt !== b.lastMessageAt) return a.lastMessageAt < b.lastMessageAt ? 1 : -1;
  return a.id < b.id ? 1 : a.id > b.id ? -1 : 0;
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
  // Listings by folder, search, UIDVALIDITY and top: the later pages of a listing read the
  // windows its first page read, whatever the server holds by then.
  const listings = new Map<string, Listing>();
  // Loads already asked of the server: the list and the open conversation ask for the same window
  // at once, and each read costs a connection. A change empties this with the caches, and a load
  // begun before the change keeps its answer out of them, since it may predate the change.
  const inFlight = new Map<string, Promise<Result<unknown>>>();
  let generation = 0;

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

  const listingKey = (path: string, search: string | null, validity: number | null, top: number) =>
    `${path}\u0000${search ?? ""}\u0000${validity ?? -1}\u0000${top}`;

  function keep(listing: Listing): void {
    const t = now();
    for (const [key, l] of listings) if (l.kept <= t) listings.delete(key);
    listings.set(listingKey(listing.path, listing.search, listing.validity, listing.top), listing);
  }

  /** The newest listing of a folder a first page may reuse. */
  function freshListing(path: string, search: string | null): Listing | undefined {
    let best: Listing | undefined;
    for (const l of listings.values())
      if (l.path === path && l.search === search && l.fresh > now() && (!best || l.fresh > best.fresh)) best = l;
    return best;
  }

  const headersOf = (listing: Listing, windows: number) => listing.windows.slice(0, windows).flat();

  /** One window: the newest UIDs below `before` (all, without), under `validity` when known. */
  async function readWindow(path: string, search: string | null, before: number | null, validity: number | null) {
    return call<MailHeaderDto[]>("mail_list_messages", {
      folder: path,
      limit: windowSize,
      offset: 0,
      search,
      ...(before !== null ? { beforeUid: before } : {}),
      ...(before !== null && validity !== null ? { uidValidity: validity } : {}),
    });
  }

  /**
   * A folder's listing with at least `count` windows read (fewer when the folder ends sooner).
   * `anchor`: the [UIDVALIDITY, top] of the listing a cursor continues; without, a new listing
   * (or the one read moments ago).
   */
  async function loadListing(
    path: string,
    search: string | null,
    count: number,
    anchor?: readonly [number, number],
  ): Promise<Result<Listing>> {
    const validity = anchor ? (anchor[0] < 0 ? null : anchor[0]) : null;
    let listing = anchor ? listings.get(listingKey(path, search, validity, anchor[1])) : freshListing(path, search);
    if (listing && listing.kept <= now()) listing = undefined;
    if (!listing) {
      const key = anchor ? listingKey(path, search, validity, anchor[1]) : `${path}\u0000${search ?? ""}\u0000new`;
      const started = await shared(`listing\u0000${key}`, async (current) => {
        // A listing read again for a cursor: what arrived since (UIDs above its top) stays out.
        const first = anchor
          ? anchor[1] === 0
            ? ok<MailHeaderDto[]>([])
            : await readWindow(path, search, anchor[1] + 1, validity)
          : await readWindow(path, search, null, null);
        if (!first.ok) return first;
        const headers = first.value ?? [];
        const t = now();
        const made: Listing = {
          path,
          search,
          validity: anchor ? validity : (headers[0]?.uidValidity ?? null),
          top: anchor ? anchor[1] : headers.reduce((top, h) => Math.max(top, h.uid), 0),
          windows: [headers],
          complete: headers.length < windowSize,
          fresh: anchor ? 0 : t + ttl,
          kept: t + MAIL_LISTING_TTL_MS,
        };
        if (current()) keep(made);
        return ok(made);
      });
      if (!started.ok) return started;
      listing = started.value;
    }
    while (listing.windows.length < count && !listing.complete) {
      const l: Listing = listing;
      const lowest = l.windows.flat().reduce((low, h) => Math.min(low, h.uid), l.top + 1);
      const windowsBefore = l.windows.length;
      const more = await shared(`older\u0000${listingKey(path, search, l.validity, l.top)}\u0000${l.windows.length}`, async () => {
        const older = await readWindow(path, search, lowest, l.validity);
        if (!older.ok) return older;
        // Another load may have added it meanwhile.
        if (l.windows.length === windowsBefore) {
          l.windows.push(older.value ?? []);
          l.complete = (older.value ?? []).length < windowSize;
        }
        return ok(undefined);
      });
      if (!more.ok) return more;
    }
    return ok(listing);
  }

  /** The deepest listing of a folder without search still kept: what the lists reached there. */
  function reachedListing(path: string): Listing | undefined {
    let best: Listing | undefined;
    for (const l of listings.values())
      if (l.path === path && l.search === null && l.kept > now() && (!best || l.fresh > best.fresh || (l.fresh === best.fresh && l.windows.length > best.windows.length)))
        best = l;
    return best;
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
  async function findGroup(path: string, validity: number, key: string): Promise<Result<ThreadGroup | undefined>> {
    const reached = reachedListing(path);
    const first = reached ? ok(reached) : await loadListing(path, null, 1);
    if (!first.ok) return first;
    if ((first.value.validity ?? 0) !== validity) return err(changedFolder(path));
    const searched = [...listings.values()].filter((l) => l.path === path && l.search !== null && (l.validity ?? 0) === validity && l.kept > now());
    for (const listing of [first.value, ...searched]) {
      const groups = groupIntoThreads(headersOf(listing, listing.windows.length).filter((h) => h.deleted !== true));
      const group = findThreadGroup(groups, key);
      if (group) return ok(group);
    }
    return ok(undefined);
  }

  /**
   * A conversation opened before the lists reached its older messages: the server is asked for
   * the messages naming its first one (a text search finds them in References and In-Reply-To),
   * under the same UIDVALIDITY; what joins the conversation is added. A failure leaves it as listed.
   */
  async function wholeConversation(path: string, validity: number, group: ThreadGroup): Promise<readonly MailHeaderDto[]> {
    const reached = reachedListing(path);
    if (!reached || reached.complete) return group.messages;
    const oldest = group.messages[0]!;
    const root = usableMessageId(oldest.references?.[0] ?? oldest.inReplyTo ?? oldest.messageId);
    if (root === null) return group.messages;
    const found = await shared(`members\u0000${path}\u0000${validity}\u0000${root}`, () =>
      call<MailHeaderDto[]>("mail_list_messages", { folder: path, limit: windowSize, offset: 0, search: root, uidValidity: validity }),
    );
    if (!found.ok) return group.messages;
    const known = new Set(headersOf(reached, reached.windows.length).map((h) => h.uid));
    const extra = (found.value ?? []).filter((h) => !known.has(h.uid) && h.deleted !== true && (h.uidValidity ?? 0) === validity);
    if (extra.length === 0) return group.messages;
    const members = new Set(group.messages.map((h) => h.uid));
    const joined = groupIntoThreads([...group.messages, ...extra]).find((g) => g.messages.some((h) => members.has(h.uid)));
    return joined ? joined.messages : group.messages;
  }

  interface Targets {
    readonly path: string;
    readonly validity: number;
    readonly uids: number[];
  }

  /**
   * Message ids per folder and UIDVALIDITY, in order of first appearance. A conversation id
   * stands for every message of that conversation, so the screens act on conversations with
   * the same calls.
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
      const found = await findGroup(thread.folderPath, thread.validity, thread.key);
      if (!found.ok) return found;
      const group = found.value;
      if (!group) return err(threadNotFoundError(id));
      for (const header of group.messages) add(thread.folderPath, thread.validity, header.uid);
    }
    return ok(byFolder);
  }

  /** Every kept listing of the folder under that UIDVALIDITY, changed in place. */
  function eachListing(path: string, validity: number, change: (headers: MailHeaderDto[]) => MailHeaderDto[]): void {
    for (const [key, l] of listings) {
      if (l.path !== path || (l.validity ?? 0) !== validity) continue;
      // A search listing is dropped: the server chose its messages by their flags too.
      if (l.search !== null) listings.delete(key);
      else l.windows = l.windows.map(change);
    }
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

  /** A flag the server has just set, written into the kept listings. */
  const noteFlags = (field: "seen" | "flagged", value: boolean) => (t: Targets) => {
    const changed = new Set(t.uids);
    eachListing(t.path, t.validity, (headers) =>
      headers.map((h) => (changed.has(h.uid) && h[field] !== value ? { ...h, [field]: value } : h)),
    );
  };

  /**
   * Messages that left the folder (moved, or deleted in the trash), gone from its listings; the
   * folder they went to lists its first page anew, with them.
   */
  const noteGone = (target: string | null) => (t: Targets) => {
    const gone = new Set(t.uids);
    eachListing(t.path, t.validity, (headers) => headers.filter((h) => !gone.has(h.uid)));
    for (const l of listings.values()) if (l.path === target) l.fresh = 0;
  };

  async function setFlags(ids: readonly Id[], flag: "seen" | "flagged", value: boolean): Promise<Result<void>> {
    if (ids.length === 0) return ok();
    const byFolder = await uidsByFolder(ids);
    if (!byFolder.ok) return byFolder;
    return changeEach(
      byFolder.value,
      (t) => call("mail_set_flags", { folder: t.path, uidValidity: t.validity, uids: t.uids, flag, value }),
      noteFlags(flag, value),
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
    const reached = reachedListing(ref.folderPath);
    const listing = reached ? ok(reached) : await loadListing(ref.folderPath, null, 1);
    const l = listing.ok && (listing.value.validity ?? 0) === ref.validity ? listing.value : undefined;
    const cached = l ? headersOf(l, l.windows.length).find((h) => h.uid === ref.uid) : undefined;
    if (cached) return cached;
    const body = await call<MailBodyDto>("mail_fetch_message", { folder: ref.folderPath, uidValidity: ref.validity, uid: ref.uid });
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
    const mark = fingerprintQuery(query);
    const cursor = decodeListingCursor(query.cursor ?? undefined, mark);
    const count = cursor ? Math.min(MAIL_WINDOWS_MAX, cursor.windows) : 1;
    const read = await Promise.all(
      targets.map((folder) => {
        const path = pathOf(folder);
        if (path === null) return Promise.resolve(err(folderNotFoundError(folder.id)));
        // A folder the first page did not reach (it failed then) starts its own listing.
        return loadListing(path, search, count, cursor?.anchors[path]);
      }),
    );
    const failures = read.filter((r) => !r.ok);
    // A scan in which every folder failed is a failure, not an empty mailbox.
    if (failures.length > 0 && failures.length === read.length) return failures[0]!;
    const listed = read.flatMap((r) => (r.ok ? [r.value] : []));

    // The conversations of the first `windows` windows of every folder, newest first.
    const threadsOf = (windows: number) => {
      const threads: { thread: MailThread; members: string[] }[] = [];
      for (const listing of listed) {
        const headers = headersOf(listing, windows).filter((h) => matchesQuery(h, query));
        for (const group of groupIntoThreads(headers))
          threads.push({ thread: toMailThread(group), members: group.messages.map((h) => `${listing.path}\u0000${h.uid}`) });
      }
      return threads.sort((a, b) => newerFirst(a.thread, b.thread));
    };
    // What the pages before showed: each page took the conversations not shown yet, in order,
    // down to its last one. A conversation is shown once, by any of its messages; one that an
    // older window reveals with a later date comes on the next page rather than never.
    const shown = new Set<string>();
    for (const [windows, date, id] of cursor?.shown ?? []) {
      const anchor = { lastMessageAt: date, id };
      for (const t of threadsOf(Math.min(windows, count))) {
        if (newerFirst(t.thread, anchor) > 0 || t.members.some((m) => shown.has(m))) continue;
        for (const m of t.members) shown.add(m);
      }
    }
    const all = threadsOf(count);
    const left = all.filter((t) => !t.members.some((m) => shown.has(m)));
    const limit = clampLimit(query.limit, { defaultLimit: MAIL_PAGE_DEFAULT, maxLimit: MAIL_PAGE_MAX });
    const items = left.slice(0, limit).map((t) => t.thread);
    const complete = listed.length === read.length && listed.every((l) => l.complete && l.windows.length <= count);
    const older = !complete && count < MAIL_WINDOWS_MAX;
    const anchors: Record<string, readonly [number, number]> = { ...(cursor?.anchors ?? {}) };
    for (const l of listed) anchors[l.path] = [l.validity ?? -1, l.top];
    const last = items[items.length - 1];
    const shownNow = [...(cursor?.shown ?? []), ...(last ? [[count, last.lastMessageAt, last.id] as const] : [])];
    const next = (windows: number) => encodeListingCursor({ mark, windows, anchors, shown: shownNow });
    const more = left.length > items.length;
    return ok({
      items,
      nextCursor: more ? next(count) : older ? next(count + 1) : null,
      // Until the oldest window is read, the number of conversations is unknown.
      ...(complete ? { total: all.length } : {}),
      ...(!more && older ? { olderOnServer: true } : {}),
    });
  }

  return {
    listFolders: loadFolders,
    listThreads,

    async getThread(threadId) {
      const thread = parseThreadId(threadId);
      if (!thread) return err(unreadableIdError(threadId));
      const found = await findGroup(thread.folderPath, thread.validity, thread.key);
      if (!found.ok) return found;
      const group = found.value;
      if (!group) return err(threadNotFoundError(threadId));
      const whole = await wholeConversation(thread.folderPath, thread.validity, group);
      return ok(whole.map((h) => toMailMessage(h, threadId)));
    },

    async getMessage(messageId) {
      const ref = parseMessageId(messageId);
      if (!ref) return err(unreadableIdError(messageId));
      // Side by side: when the folder is not listed here (a change just emptied the caches),
      // reading its window after the body would add a whole connection to the opening.
      const reached = reachedListing(ref.folderPath);
      const [body, listing] = await Promise.all([
        call<MailBodyDto>("mail_fetch_message", { folder: ref.folderPath, uidValidity: ref.validity, uid: ref.uid }),
        reached ? Promise.resolve(ok(reached)) : loadListing(ref.folderPath, null, 1),
      ]);
      if (!body.ok) return body;
      // The thread key is a nicety: a window that cannot be read leaves the message its own.
      const l = listing.ok && (listing.value.validity ?? 0) === ref.validity ? listing.value : undefined;
      const headers = l ? headersOf(l, l.windows.length) : [];
      const group = groupIntoThreads(headers).find((g) => g.messages.some((h) => h.uid === ref.uid));
      const key = group ? group.key : identityOf(body.value.header);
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
