// The conversation list of the mail service: a folder's windows of messages read from the server,
// newest UIDs first, grouped into conversations as they come and cut into pages. A listing is
// anchored on its first window's highest UID and the folder's UIDVALIDITY, each older window on
// the lowest UID the one before asked for; the server says how many UIDs lie below it, so a
// window shorter than asked (a message the engine could not read, one expunged meanwhile) never
// ends the folder. Each page is cut from what the pages before it showed (carried in the cursor):
// messages arriving or expunged between pages, or a folder rebuilt meanwhile, neither list a
// conversation twice nor skip one. A page groups only the windows it adds, never those before.
import { err, ok, type MailFolder, type MailQuery, type MailThread, type MailThreadPage, type Result } from "@norvel/types";
import { clampLimit, fingerprintQuery } from "../../lib/cursor";
import { folderNotFoundError } from "./errors";
import { folderPathOf, threadIdOf } from "./ids";
import type { MailHeaderDto, MailWindowDto, NativeArgs } from "./native";
import { keyOf, matchesQuery, ThreadGrouping, toMailThread, type GroupState, type ThreadGroup } from "./threads";

export const MAIL_WINDOW_DEFAULT = 200;
export const MAIL_WINDOW_MAX = 200;
/** How long a listing's windows stay for its later pages: a user reads page after page. */
export const MAIL_LISTING_TTL_MS = 15 * 60_000;
export const MAIL_PAGE_DEFAULT = 30;
export const MAIL_PAGE_MAX = 100;
export const MAIL_SCANNED_FOLDERS = 8;
/** Page histories kept beside the listings: a few lists and their searches. */
const VIEWS_KEPT = 24;

const SKIPPED_IN_SCANS: ReadonlySet<string> = new Set(["trash", "spam"]);

export function pathOf(folder: MailFolder): string | null {
  return folder.remotePath ?? folderPathOf(folder.id);
}

/**
 * The windows of one folder read for one listing. `top`: the highest UID its first window asked
 * for (0: empty folder); each later window holds UIDs below `floor`, under the same `validity`.
 */
export class Listing {
  readonly headers = new Map<number, MailHeaderDto>();
  /** The UIDs read, per window; found members of conversations opened come first, in `extras`. */
  readonly windows: number[][] = [];
  readonly extras: number[] = [];
  /** UID -> the window it was read in (-1: an extra). */
  readonly windowOf = new Map<number, number>();
  /** Every message read, deleted ones included, for the conversations the ids name. */
  readonly grouping = new ThreadGrouping();
  floor: number;
  /** UIDs the server holds below `floor`, as the last window said. */
  older: number;
  unreadable = 0;
  /** When a first page may no longer reuse it (later pages may, until `kept`). */
  fresh: number;
  kept: number;

  constructor(
    readonly path: string,
    readonly search: string | null,
    readonly validity: number | null,
    readonly top: number,
    first: MailWindowDto,
    fresh: number,
    kept: number,
  ) {
    this.floor = top + 1;
    this.older = 1;
    this.fresh = fresh;
    this.kept = kept;
    this.add(first);
  }

  get complete(): boolean {
    return this.older === 0;
  }

  add(window: MailWindowDto): MailHeaderDto[] {
    const index = this.windows.length;
    const rows = (window.messages ?? []).filter((h) => !this.headers.has(h.uid) && h.uid < this.floor);
    for (const h of rows) {
      this.headers.set(h.uid, h);
      this.windowOf.set(h.uid, index);
    }
    this.windows.push(rows.map((h) => h.uid));
    this.grouping.add(rows);
    // A window that asked for nothing found no UID below the floor: the folder ends there.
    this.floor = window.lowest > 0 ? Math.min(this.floor, window.lowest) : this.floor;
    this.older = window.lowest > 0 || window.highest > 0 ? window.older : 0;
    this.unreadable += window.unreadable ?? 0;
    return rows;
  }

  /** Older members of a conversation, found by a search before their window is read. */
  addExtras(found: readonly MailHeaderDto[]): MailHeaderDto[] {
    const rows = found.filter((h) => !this.headers.has(h.uid) && (h.uidValidity ?? null) === this.validity);
    for (const h of rows) {
      this.headers.set(h.uid, h);
      this.windowOf.set(h.uid, -1);
      this.extras.push(h.uid);
    }
    this.grouping.add(rows);
    return rows;
  }

  rowsOf(window: number): MailHeaderDto[] {
    const uids = window === 0 ? [...this.extras, ...this.windows[0]!] : (this.windows[window] ?? []);
    return uids.flatMap((uid) => {
      const h = this.headers.get(uid);
      return h ? [h] : [];
    });
  }

  remove(uids: Iterable<number>): void {
    for (const uid of uids) {
      if (!this.headers.delete(uid)) continue;
      const w = this.windowOf.get(uid)!;
      this.windowOf.delete(uid);
      const list = w < 0 ? this.extras : this.windows[w]!;
      const at = list.indexOf(uid);
      if (at >= 0) list.splice(at, 1);
      this.grouping.remove(uid);
    }
  }

  update(header: MailHeaderDto): void {
    if (!this.headers.has(header.uid)) return;
    this.headers.set(header.uid, header);
    this.grouping.update(header);
  }
}

/** What a page cursor carries: the windows read, each folder's anchor, the pages shown so far. */
interface ListingCursor {
  readonly mark: string;
  readonly windows: number;
  /** Folder path -> [UIDVALIDITY or -1, top]. */
  readonly anchors: Readonly<Record<string, readonly [number, number]>>;
  /** Per page shown: the windows it was cut from, then its last conversation's date and id. */
  readonly shown: readonly PageCut[];
  /** The page history in memory that made it, when it is still there. */
  readonly view: number;
}

type PageCut = readonly [number, string, string];

function encodeListingCursor(cursor: ListingCursor): string {
  const json = JSON.stringify([cursor.mark, cursor.windows, cursor.anchors, cursor.shown, cursor.view]);
  const bytes = new TextEncoder().encode(json);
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
  if (!Array.isArray(parsed) || parsed.length !== 5) return null;
  const [m, windows, anchors, shown, view] = parsed as unknown[];
  if (m !== mark || !isCount(windows) || windows < 1 || typeof anchors !== "object" || anchors === null || !Array.isArray(shown) || !isCount(view))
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
    if (!isCount(w) || w < 1 || w > windows || typeof date !== "string" || typeof id !== "string") return null;
  }
  return { mark, windows, anchors: checked, shown: shown as PageCut[], view };
}

interface Ordered {
  readonly lastMessageAt: string;
  readonly id: string;
}

/** Newest conversation first; equal dates by id, so that an anchor names one place. */
function newerFirst(a: Ordered, b: Ordered): number {
  if (a.lastMessageAt !== b.lastMessageAt) return a.lastMessageAt < b.lastMessageAt ? 1 : -1;
  return a.id < b.id ? 1 : a.id > b.id ? -1 : 0;
}

/** One folder of a page history: its own grouping of the listing's messages the query keeps. */
interface ViewFolder {
  readonly listing: Listing;
  readonly grouping: ThreadGrouping;
  fed: number;
}

/**
 * The pages of one query over its folders' listings: which conversation went on which page. A
 * conversation is shown once, by any of its messages; one an older window reveals with a later
 * date than a page already cut comes on the next page rather than never.
 */
class PageHistory {
  readonly folders = new Map<string, ViewFolder>();
  readonly cuts: PageCut[] = [];
  /** Per page: the conversations put on it, as folder and root when they were. */
  readonly pages: (readonly [string, string])[][] = [];
  /** Folder NUL root -> its page. */
  readonly pageOf = new Map<string, number>();
  /** Folder NUL root of the conversations on no page yet. */
  readonly unshown = new Set<string>();
  used: number;

  constructor(
    readonly id: number,
    readonly mark: string,
    readonly query: MailQuery,
    listings: readonly Listing[],
    now: number,
  ) {
    this.used = now;
    for (const listing of listings) {
      const path = listing.path;
      const grouping = new ThreadGrouping((root, gone) => this.merged(path, root, gone));
      this.folders.set(path, { listing, grouping, fed: 0 });
    }
  }

  private merged(path: string, root: string, gone: string): void {
    const into = `${path}\u0000${root}`;
    const from = `${path}\u0000${gone}`;
    const pages = [this.pageOf.get(into), this.pageOf.get(from)].filter((p): p is number => p !== undefined);
    this.pageOf.delete(from);
    const wasUnshown = this.unshown.delete(from) || this.unshown.has(into);
    if (pages.length > 0) {
      this.pageOf.set(into, Math.min(...pages));
      this.unshown.delete(into);
    } else if (wasUnshown) this.unshown.add(into);
  }

  /** The listing's windows up to `count` grouped in, each window once. */
  feed(count: number): void {
    for (const [path, f] of this.folders) {
      while (f.fed < Math.min(count, f.listing.windows.length)) {
        const rows = f.listing.rowsOf(f.fed).filter((h) => matchesQuery(h, this.query));
        f.fed += 1;
        for (const root of f.grouping.add(rows)) {
          const key = `${path}\u0000${root}`;
          if (!this.pageOf.has(key)) this.unshown.add(key);
        }
      }
    }
  }

  /** Found members of a conversation: in the groupings already fed past the first window. */
  feedExtras(path: string, rows: readonly MailHeaderDto[]): void {
    const f = this.folders.get(path);
    if (!f || f.fed === 0) return;
    for (const root of f.grouping.add(rows.filter((h) => matchesQuery(h, this.query)))) {
      const key = `${path}\u0000${root}`;
      if (!this.pageOf.has(key)) this.unshown.add(key);
    }
  }

  remove(path: string, uids: readonly number[]): void {
    const f = this.folders.get(path);
    if (!f) return;
    for (const uid of uids) {
      const root = f.grouping.rootOf(uid);
      f.grouping.remove(uid);
      if (root === undefined || f.grouping.group(root)) continue;
      // Its every message read so far is gone: members an older window brings are a conversation
      // still to show, not one shown already.
      this.unshown.delete(`${path}\u0000${root}`);
      this.pageOf.delete(`${path}\u0000${root}`);
    }
  }

  update(path: string, header: MailHeaderDto): void {
    this.folders.get(path)?.grouping.update(header);
  }

  private groupOf(key: string): { path: string; root: string; group: GroupState } | undefined {
    const sep = key.indexOf("\u0000");
    const path = key.slice(0, sep);
    const root = key.slice(sep + 1);
    const group = this.folders.get(path)?.grouping.group(root);
    return group && group.messages.length > 0 ? { path, root, group } : undefined;
  }

  private ordered(key: string): (Ordered & { key: string }) | undefined {
    const found = this.groupOf(key);
    if (!found) return undefined;
    const newest = found.group.messages[found.group.messages.length - 1]!;
    return { key, lastMessageAt: newest.date, id: threadIdOf(newest.folder, keyOf(found.group), newest.uidValidity ?? 0) };
  }

  private assign(keys: readonly string[], cut: PageCut): void {
    const page = this.pages.length;
    for (const key of keys) {
      this.pageOf.set(key, page);
      this.unshown.delete(key);
    }
    this.pages.push(keys.map((k) => {
      const sep = k.indexOf("\u0000");
      return [k.slice(0, sep), k.slice(sep + 1)] as const;
    }));
    this.cuts.push(cut);
  }

  private candidates(): (Ordered & { key: string })[] {
    const out: (Ordered & { key: string })[] = [];
    for (const key of [...this.unshown]) {
      const o = this.ordered(key);
      if (o) out.push(o);
      else this.unshown.delete(key);
    }
    return out.sort(newerFirst);
  }

  get available(): number {
    return this.candidates().length;
  }

  /** The next page: the newest `limit` conversations on no page yet, from the windows fed. */
  cut(limit: number, windows: number): void {
    const chosen = this.candidates().slice(0, limit);
    const last = chosen[chosen.length - 1];
    this.assign(
      chosen.map((c) => c.key),
      [windows, last?.lastMessageAt ?? "", last?.id ?? ""],
    );
  }

  /** A page cut again as it was: what was on no page and not older than its last conversation. */
  replay(cut: PageCut): void {
    this.feed(cut[0]);
    const anchor = { lastMessageAt: cut[1], id: cut[2] };
    const chosen = cut[2] === "" ? [] : this.candidates().filter((c) => newerFirst(c, anchor) <= 0);
    this.assign(
      chosen.map((c) => c.key),
      cut,
    );
  }

  /** The conversations of a page as they stand now, newest first, and their messages' folder and UIDs. */
  render(page: number): { thread: MailThread; path: string; members: number[] }[] {
    const out: { thread: MailThread; path: string; members: number[]; order: Ordered }[] = [];
    const seen = new Set<string>();
    for (const [path, root] of this.pages[page] ?? []) {
      const group = this.folders.get(path)?.grouping.group(root);
      if (!group || group.messages.length === 0) continue;
      const current = this.folders.get(path)!.grouping.rootOf(group.messages[0]!.uid)!;
      const key = `${path}\u0000${current}`;
      // Joined since to a conversation of an earlier page (shown there), or emptied and brought
      // back by an older window onto a later one.
      if (seen.has(key) || this.pageOf.get(key) !== page) continue;
      seen.add(key);
      const thread = toMailThread({ key: keyOf(group), messages: group.messages });
      out.push({ thread, path, members: group.messages.map((h) => h.uid), order: thread });
    }
    return out.sort((a, b) => newerFirst(a.order, b.order));
  }

  get total(): number {
    let n = 0;
    for (const f of this.folders.values()) n += f.grouping.size;
    return n;
  }
}

export interface ListingDeps {
  readonly windowSize: number;
  readonly ttl: number;
  readonly now: () => number;
  readonly call: <T>(command: string, args: NativeArgs) => Promise<Result<T>>;
  /** One load at a time per key, its answer kept out of the caches when a change came meanwhile. */
  readonly shared: <T>(key: string, load: (current: () => boolean) => Promise<Result<T>>) => Promise<Result<T>>;
}

export interface MailListings {
  listThreads(query: MailQuery, folders: readonly MailFolder[]): Promise<Result<MailThreadPage>>;
  /** A folder's listing with its first window read (the one read moments ago when there is one). */
  loadListing(path: string): Promise<Result<Listing>>;
  /** The deepest listing of a folder without search still kept: what the lists reached there. */
  reachedListing(path: string): Listing | undefined;
  /** Listings of searches in that folder under that UIDVALIDITY. */
  searchListings(path: string, validity: number): Listing[];
  /** Older members of a conversation found by a search, added where the lists hold its folder. */
  addMembers(listing: Listing, found: readonly MailHeaderDto[]): void;
  /** Messages gone from the folder (moved, deleted, expunged by another client). */
  noteGone(path: string, validity: number, uids: readonly number[]): void;
  /** A flag the server has just set. */
  noteFlags(path: string, validity: number, uids: readonly number[], field: "seen" | "flagged", value: boolean): void;
  /** A folder messages went to: its next first page is read anew. */
  noteArrived(path: string): void;
  clear(): void;
}

export function createMailListings(deps: ListingDeps): MailListings {
  const { windowSize, ttl, now, call, shared } = deps;
  // Listings by folder, search, UIDVALIDITY and top: the later pages of a listing read the
  // windows its first page read, whatever the server holds by then.
  const listings = new Map<string, Listing>();
  const histories = new Map<number, PageHistory>();
  let nextHistory = 1;

  const listingKey = (path: string, search: string | null, validity: number | null, top: number) =>
    `${path}\u0000${search ?? ""}\u0000${validity ?? -1}\u0000${top}`;

  function keep(listing: Listing): void {
    const t = now();
    for (const [key, l] of listings) if (l.kept <= t) listings.delete(key);
    listings.set(listingKey(listing.path, listing.search, listing.validity, listing.top), listing);
  }

  function freshListing(path: string, search: string | null): Listing | undefined {
    let best: Listing | undefined;
    for (const l of listings.values())
      if (l.path === path && l.search === search && l.fresh > now() && (!best || l.fresh > best.fresh)) best = l;
    return best;
  }

  function readWindow(path: string, search: string | null, before: number | null, validity: number | null, known: readonly number[] = [], limit = windowSize) {
    return call<MailWindowDto>("mail_list_window", {
      folder: path,
      limit,
      search,
      ...(before !== null ? { beforeUid: before } : {}),
      ...(before !== null && validity !== null ? { uidValidity: validity } : {}),
      ...(known.length > 0 ? { known } : {}),
    });
  }

  /** `anchor`: the [UIDVALIDITY, top] of the listing a cursor continues; without, a new listing. */
  async function startListing(path: string, search: string | null, anchor?: readonly [number, number]): Promise<Result<Listing>> {
    const validity = anchor ? (anchor[0] < 0 ? null : anchor[0]) : null;
    const found = anchor ? listings.get(listingKey(path, search, validity, anchor[1])) : freshListing(path, search);
    if (found && found.kept > now()) return ok(found);
    const key = anchor ? listingKey(path, search, validity, anchor[1]) : `${path}\u0000${search ?? ""}\u0000new`;
    return shared(`listing\u0000${key}`, async (current) => {
      // A listing read again for a cursor: what arrived since (UIDs above its top) stays out.
      const empty: MailWindowDto = { messages: [], uidValidity: validity, highest: 0, lowest: 0, older: 0, unreadable: 0, gone: [] };
      const first = anchor
        ? anchor[1] === 0
          ? ok(empty)
          : await readWindow(path, search, anchor[1] + 1, validity)
        : await readWindow(path, search, null, null);
      if (!first.ok) return first;
      const window = first.value;
      const t = now();
      const top = anchor ? anchor[1] : Math.max(window.highest, ...(window.messages ?? []).map((h) => h.uid), 0);
      const made = new Listing(
        path,
        search,
        anchor ? validity : (window.uidValidity ?? window.messages[0]?.uidValidity ?? null),
        top,
        window,
        anchor ? 0 : t + ttl,
        t + MAIL_LISTING_TTL_MS,
      );
      if (current()) keep(made);
      return ok(made);
    });
  }

  /**
   * The listing's next window, read once however many ask for it. `known`: UIDs of messages
   * read before whose presence the same call checks; those gone leave every listing.
   */
  async function readMore(listing: Listing, known: readonly number[] = []): Promise<Result<void>> {
    if (listing.complete) return known.length > 0 ? checkKnown(listing, known) : ok();
    const index = listing.windows.length;
    const read = await shared(`older\u0000${listingKey(listing.path, listing.search, listing.validity, listing.top)}\u0000${index}`, async () => {
      const more = await readWindow(listing.path, listing.search, listing.floor, listing.validity, known);
      if (!more.ok) return more;
      // Another load may have added it meanwhile.
      if (listing.windows.length === index) listing.add(more.value);
      return ok(more.value.gone ?? []);
    });
    if (!read.ok) return read;
    if (read.value.length > 0) noteGone(listing.path, listing.validity ?? 0, read.value);
    return ok();
  }

  async function checkKnown(listing: Listing, known: readonly number[]): Promise<Result<void>> {
    const checked = await readWindow(listing.path, listing.search, listing.floor, listing.validity, known, 0);
    if (!checked.ok) return checked;
    if ((checked.value.gone ?? []).length > 0) noteGone(listing.path, listing.validity ?? 0, checked.value.gone);
    return ok();
  }

  function historyFor(cursor: ListingCursor | null, mark: string, query: MailQuery, listed: readonly Listing[]): PageHistory {
    const t = now();
    if (cursor) {
      const kept = histories.get(cursor.view);
      const same =
        kept &&
        kept.mark === mark &&
        listed.every((l) => kept.folders.get(l.path)?.listing === l) &&
        kept.folders.size === listed.length &&
        cursor.shown.every((c, i) => kept.cuts[i] !== undefined && kept.cuts[i]![0] === c[0] && kept.cuts[i]![1] === c[1] && kept.cuts[i]![2] === c[2]);
      if (kept && same) {
        kept.used = t;
        return kept;
      }
    }
    const made = new PageHistory(nextHistory++, mark, query, listed, t);
    histories.set(made.id, made);
    if (histories.size > VIEWS_KEPT) {
      const oldest = [...histories.values()].sort((a, b) => a.used - b.used)[0]!;
      histories.delete(oldest.id);
    }
    // The pages before this one, cut again as they were from the windows they were cut from.
    for (const c of cursor?.shown ?? []) made.replay(c);
    return made;
  }

  async function listThreads(query: MailQuery, folders: readonly MailFolder[]): Promise<Result<MailThreadPage>> {
    let targets: MailFolder[];
    if (query.folderId !== undefined) {
      const target = folders.find((f) => f.id === query.folderId);
      if (!target) return err(folderNotFoundError(query.folderId));
      targets = [target];
    } else {
      targets = folders.filter((f) => !SKIPPED_IN_SCANS.has(f.kind)).slice(0, MAIL_SCANNED_FOLDERS);
    }
    const search = query.search?.trim() || null;
    const mark = fingerprintQuery(query);
    const cursor = decodeListingCursor(query.cursor ?? undefined, mark);
    const read = await Promise.all(
      targets.map((folder) => {
        const path = pathOf(folder);
        if (path === null) return Promise.resolve(err(folderNotFoundError(folder.id)));
        // A folder the first page did not reach (it failed then) starts its own listing.
        return startListing(path, search, cursor?.anchors[path]);
      }),
    );
    const failures = read.filter((r) => !r.ok);
    // A scan in which every folder failed is a failure, not an empty mailbox.
    if (failures.length > 0 && failures.length === read.length) return failures[0]!;
    const listed = read.flatMap((r) => (r.ok ? [r.value] : []));
    const page = cursor?.shown.length ?? 0;
    let count = cursor?.windows ?? 1;
    // Windows a listing read again after a change does not hold yet: read before the pages
    // before this one are cut again from them.
    const upTo = async (windows: number): Promise<Result<void>> => {
      for (;;) {
        const short = listed.filter((l) => l.windows.length < windows && !l.complete);
        if (short.length === 0) return ok();
        const more = await Promise.all(short.map((l) => readMore(l)));
        const failed = more.find((m) => !m.ok);
        if (failed) return failed;
      }
    };
    const startedAt = new Map(listed.map((l) => [l, l.windows.length]));
    const reachable = await upTo(count);
    if (!reachable.ok) return reachable;
    const history = historyFor(cursor, mark, query, listed);
    history.feed(count);
    const canReadOn = () => listed.some((l) => !l.complete || l.windows.length > count);
    /** One window more of each folder: one a listing holds already, else read (checking `known`). */
    const readOn = async (known: Map<Listing, number[]>): Promise<Result<void>> => {
      if (!listed.some((l) => l.windows.length > count)) {
        const open = listed.filter((l) => !l.complete);
        const more = await Promise.all(open.map((l) => readMore(l, known.get(l) ?? [])));
        const failed = more.find((m) => !m.ok);
        if (failed) return failed;
        for (const l of open) known.delete(l);
      }
      count += 1;
      const reached = await upTo(count);
      if (!reached.ok) return reached;
      history.feed(count);
      return ok();
    };

    const limit = clampLimit(query.limit, { defaultLimit: MAIL_PAGE_DEFAULT, maxLimit: MAIL_PAGE_MAX });
    if (history.pages.length <= page) {
      // Read on until a conversation not shown yet is found, or the folders end.
      while (history.available === 0 && canReadOn()) {
        const more = await readOn(new Map());
        if (!more.ok) return more;
      }
      history.cut(limit, count);
      // Whether an older conversation exists: read on until one is found. The same calls tell
      // which messages of this page's conversations another client expunged since their window.
      const known = new Map<Listing, number[]>();
      if (cursor) {
        for (const { path, members } of history.render(page)) {
          const listing = listed.find((l) => l.path === path)!;
          const before = startedAt.get(listing) ?? 0;
          const old = members.filter((uid) => (listing.windowOf.get(uid) ?? 0) < before);
          if (old.length > 0) known.set(listing, [...(known.get(listing) ?? []), ...old]);
        }
      }
      while (history.available === 0 && canReadOn()) {
        const more = await readOn(known);
        if (!more.ok) return more;
      }
      if (known.size > 0) {
        const checks = await Promise.all([...known].map(([l, uids]) => checkKnown(l, uids)));
        const failed = checks.find((c) => !c.ok);
        if (failed) return failed;
      }
    }

    const shown = history.render(page);
    const items = shown.map((s) => s.thread);
    const more = history.available > 0 || history.pages.length > page + 1;
    const complete = listed.length === read.length && listed.every((l) => l.complete && l.windows.length <= count);
    const anchors: Record<string, readonly [number, number]> = { ...(cursor?.anchors ?? {}) };
    for (const l of listed) anchors[l.path] = [l.validity ?? -1, l.top];
    const cuts = history.cuts.slice(0, page + 1);
    const windows = Math.max(count, history.cuts[page + 1]?.[0] ?? 0);
    const unreadable = listed.reduce((n, l) => n + l.unreadable, 0);
    return ok({
      items,
      nextCursor: more ? encodeListingCursor({ mark, windows, anchors, shown: cuts, view: history.id }) : null,
      // Until the oldest window is read, the number of conversations is unknown.
      ...(complete ? { total: history.total } : {}),
      ...(more && items.length < limit ? { olderOnServer: true } : {}),
      ...(unreadable > 0 ? { unreadable } : {}),
    });
  }

  function reachedListing(path: string): Listing | undefined {
    let best: Listing | undefined;
    for (const l of listings.values())
      if (l.path === path && l.search === null && l.kept > now() && (!best || l.fresh > best.fresh || (l.fresh === best.fresh && l.windows.length > best.windows.length)))
        best = l;
    return best;
  }

  function historiesOf(listing: Listing): PageHistory[] {
    return [...histories.values()].filter((h) => h.folders.get(listing.path)?.listing === listing);
  }

  function eachListing(path: string, validity: number, change: (l: Listing) => void): void {
    for (const [key, l] of listings) {
      if (l.path !== path || (l.validity ?? 0) !== validity) continue;
      // A search listing is dropped: the server chose its messages by their flags too.
      if (l.search !== null) {
        listings.delete(key);
        for (const h of historiesOf(l)) histories.delete(h.id);
      } else change(l);
    }
  }

  function noteGone(path: string, validity: number, uids: readonly number[]): void {
    for (const l of listings.values()) {
      if (l.path !== path || (l.validity ?? 0) !== validity) continue;
      l.remove(uids);
      for (const h of historiesOf(l)) h.remove(path, uids);
    }
  }

  return {
    listThreads,
    loadListing: (path) => {
      const reached = reachedListing(path);
      return reached ? Promise.resolve(ok(reached)) : startListing(path, null);
    },
    reachedListing,
    searchListings: (path, validity) =>
      [...listings.values()].filter((l) => l.path === path && l.search !== null && (l.validity ?? 0) === validity && l.kept > now()),
    addMembers(listing, found) {
      const rows = listing.addExtras(found);
      if (rows.length === 0) return;
      for (const h of historiesOf(listing)) h.feedExtras(listing.path, rows);
    },
    noteGone,
    noteFlags(path, validity, uids, field, value) {
      const depends = (q: MailQuery) => (field === "seen" ? q.unreadOnly === true : q.flaggedOnly === true);
      eachListing(path, validity, (l) => {
        const changed: MailHeaderDto[] = [];
        for (const uid of uids) {
          const h = l.headers.get(uid);
          if (h && h[field] !== value) changed.push({ ...h, [field]: value });
        }
        for (const h of changed) l.update(h);
        for (const history of historiesOf(l)) {
          // The filter kept messages by that flag: its pages are cut again from their cursors.
          if (depends(history.query)) histories.delete(history.id);
          else for (const h of changed) history.update(path, h);
        }
      });
    },
    noteArrived(path) {
      for (const l of listings.values()) if (l.path === path) l.fresh = 0;
    },
    clear() {
      listings.clear();
      histories.clear();
    },
  };
}

export type { ThreadGroup };
