// Conversations built in the page: an IMAP server knows messages only. Messages are joined by
// their references and, for reply-prefixed subjects, by the subject of an earlier message.
import type { MailAddress, MailQuery, MailThread } from "@norvel/types";
import { matchesAllWords, normalizeForSearch } from "../../lib/text";
import { folderIdOf, threadIdOf } from "./ids";
import { toMailAddress } from "./messages";
import type { MailHeaderDto } from "./native";
import { buildSnippet, isReplySubject, rootSubject } from "./text";

export interface ThreadGroup {
  /** Stable across listings of the same folder: the oldest message's Message-ID when it has one. */
  readonly key: string;
  /** Oldest first. */
  readonly messages: readonly MailHeaderDto[];
}

function sortKey(header: MailHeaderDto): string {
  return `${header.date}#${String(header.uid).padStart(12, "0")}`;
}

export function identityOf(header: MailHeaderDto): string {
  return header.messageId ? header.messageId : `uid:${header.folder}:${header.uid}`;
}

function subjectKey(header: MailHeaderDto): string {
  return normalizeForSearch(rootSubject(header.subject ?? ""));
}

class UnionFind {
  private readonly parent = new Map<string, string>();

  has(item: string): boolean {
    return this.parent.has(item);
  }

  find(item: string): string {
    if (!this.parent.has(item)) this.parent.set(item, item);
    let root = item;
    for (let up = this.parent.get(root); up !== undefined && up !== root; up = this.parent.get(root)) root = up;
    for (let at = item; at !== root; ) {
      const up = this.parent.get(at)!;
      this.parent.set(at, root);
      at = up;
    }
    return root;
  }

  /** The root both end under, and the one that stopped being a root (null when already one set). */
  union(a: string, b: string): { root: string; merged: string | null } {
    const ra = this.find(a);
    const rb = this.find(b);
    if (ra === rb) return { root: rb, merged: null };
    this.parent.set(ra, rb);
    return { root: rb, merged: ra };
  }
}

/** Oldest first, equal dates by UID: the order a conversation's messages are shown in. */
function olderFirst(a: MailHeaderDto, b: MailHeaderDto): number {
  const ka = sortKey(a);
  const kb = sortKey(b);
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

function mergeSorted(a: readonly MailHeaderDto[], b: readonly MailHeaderDto[]): MailHeaderDto[] {
  const out: MailHeaderDto[] = [];
  let i = 0;
  let j = 0;
  while (i < a.length && j < b.length) out.push(olderFirst(a[i]!, b[j]!) <= 0 ? a[i++]! : b[j++]!);
  while (i < a.length) out.push(a[i++]!);
  while (j < b.length) out.push(b[j++]!);
  return out;
}

/** A conversation being built, oldest message first. */
export interface GroupState {
  messages: MailHeaderDto[];
}

export function keyOf(group: { readonly messages: readonly MailHeaderDto[] }): string {
  const oldest = group.messages[0]!;
  return oldest.messageId ? oldest.messageId : `s:${subjectKey(oldest)}`;
}

/**
 * Conversations built a batch of messages at a time, each batch costing what its own messages
 * cost: a listing adds one window after another, older UIDs each time, and never regroups what
 * it holds. Within a batch the messages go in date order, so that one batch alone groups as the
 * whole set would; an older batch may still join, or bring together, conversations already built.
 */
export class ThreadGrouping {
  private readonly sets = new UnionFind();
  private readonly groups = new Map<string, GroupState>();
  /** Per subject: the identity of its earliest message and that message. */
  private readonly anchors = new Map<string, { identity: string; header: MailHeaderDto }>();
  /** UID -> the identity it was added under. */
  private readonly identities = new Map<number, string>();

  constructor(
    /** Told when two conversations become one: `gone` is no root any more. */
    private readonly onMerge: (root: string, gone: string) => void = () => {},
  ) {}

  get size(): number {
    return this.groups.size;
  }

  /** The roots of the conversations the batch made or changed. */
  add(batch: readonly MailHeaderDto[]): Set<string> {
    const sorted = [...batch].filter((h) => !this.identities.has(h.uid)).sort(olderFirst);
    const touched = new Set<string>();
    const join = (a: string, b: string) => {
      const { root, merged } = this.sets.union(a, b);
      if (merged === null) return;
      const into = this.groups.get(root);
      const from = this.groups.get(merged);
      if (from) {
        this.groups.delete(merged);
        touched.delete(merged);
        if (into) into.messages = mergeSorted(into.messages, from.messages);
        else this.groups.set(root, from);
        this.onMerge(root, merged);
      }
      if (this.groups.has(root)) touched.add(root);
    };
    for (const header of sorted) {
      const id = identityOf(header);
      this.identities.set(header.uid, id);
      const root = this.sets.find(id);
      const group = this.groups.get(root);
      if (group) group.messages = mergeSorted(group.messages, [header]);
      else this.groups.set(root, { messages: [header] });
      touched.add(root);
      for (const reference of header.references ?? []) if (reference) join(id, reference);
      if (header.inReplyTo) join(id, header.inReplyTo);
    }
    for (const header of sorted) {
      const key = subjectKey(header);
      if (key === "") continue;
      const id = this.identities.get(header.uid)!;
      const anchor = this.anchors.get(key);
      if (anchor === undefined) {
        this.anchors.set(key, { identity: id, header });
        continue;
      }
      const earlier = olderFirst(header, anchor.header) < 0;
      // Two unrelated messages that share a title stay apart unless the later one is a reply.
      if (earlier) {
        if (isReplySubject(anchor.header.subject ?? "")) join(anchor.identity, id);
        this.anchors.set(key, { identity: id, header });
      } else if (isReplySubject(header.subject ?? "")) join(id, anchor.identity);
    }
    const roots = new Set<string>();
    for (const root of touched) {
      const found = this.sets.find(root);
      if (this.groups.has(found)) roots.add(found);
    }
    return roots;
  }

  /** A message that left the folder; its conversation keeps the others. */
  remove(uid: number): void {
    const id = this.identities.get(uid);
    if (id === undefined) return;
    this.identities.delete(uid);
    const root = this.sets.find(id);
    const group = this.groups.get(root);
    if (!group) return;
    group.messages = group.messages.filter((h) => h.uid !== uid);
    if (group.messages.length === 0) this.groups.delete(root);
  }

  /** The message of that UID as the grouping holds it, changed in place. */
  update(header: MailHeaderDto): void {
    const id = this.identities.get(header.uid);
    const group = id === undefined ? undefined : this.groups.get(this.sets.find(id));
    if (group) group.messages = group.messages.map((h) => (h.uid === header.uid ? header : h));
  }

  rootOf(uid: number): string | undefined {
    const id = this.identities.get(uid);
    if (id === undefined) return undefined;
    const root = this.sets.find(id);
    return this.groups.has(root) ? root : undefined;
  }

  group(root: string): GroupState | undefined {
    return this.groups.get(this.sets.has(root) ? this.sets.find(root) : root);
  }

  all(): IterableIterator<[string, GroupState]> {
    return this.groups.entries();
  }

  /**
   * The conversation a thread key names: the one holding or naming that Message-ID (a reply's
   * references name its conversation's first message, which may itself be gone from the folder),
   * else, for a subject key, one whose message without Message-ID has that subject.
   */
  find(key: string): ThreadGroup | undefined {
    if (!key.startsWith("s:") && this.sets.has(key)) {
      const group = this.groups.get(this.sets.find(key));
      if (group) return { key: keyOf(group), messages: group.messages };
    }
    for (const group of this.groups.values()) {
      if (keyOf(group) === key) return { key, messages: group.messages };
    }
    if (!key.startsWith("s:")) return undefined;
    const subject = key.slice(2);
    for (const group of this.groups.values())
      if (group.messages.some((m) => !m.messageId && subjectKey(m) === subject)) return { key: keyOf(group), messages: group.messages };
    return undefined;
  }
}

export function groupIntoThreads(headers: readonly MailHeaderDto[]): ThreadGroup[] {
  const grouping = new ThreadGrouping();
  grouping.add(headers);
  return [...grouping.all()].map(([, group]) => ({ key: keyOf(group), messages: group.messages }));
}

/**
 * The group a thread id names. A listing filtered by criteria may have grouped fewer messages,
 * so that its key is the Message-ID (or subject key) of a later message of the same conversation:
 * the group holding that message is the conversation.
 */
export function findThreadGroup(groups: readonly ThreadGroup[], key: string): ThreadGroup | undefined {
  const exact = groups.find((g) => g.key === key);
  if (exact) return exact;
  if (key.startsWith("s:")) {
    const subject = key.slice(2);
    return groups.find((g) => g.messages.some((m) => !m.messageId && subjectKey(m) === subject));
  }
  return groups.find((g) => g.messages.some((m) => m.messageId === key));
}

export function toMailThread(group: ThreadGroup): MailThread {
  const oldest = group.messages[0];
  const newest = group.messages[group.messages.length - 1];
  if (!oldest || !newest) throw new Error("Un fil de messages sans message ne peut pas être résumé.");
  const participants: MailAddress[] = [];
  const seen = new Set<string>();
  for (const message of group.messages) {
    // Copy recipients are no participants, unless the message names no other: a message sent
    // in copy or blind copy only is still addressed to someone.
    const to = message.to ?? [];
    const recipients = to.length > 0 ? to : (message.cc ?? []).length > 0 ? (message.cc ?? []) : (message.bcc ?? []);
    for (const address of [...(message.from ?? []), ...recipients]) {
      const email = address.email.toLowerCase();
      if (email === "" || seen.has(email)) continue;
      seen.add(email);
      participants.push(toMailAddress(address));
    }
  }
  return {
    id: threadIdOf(newest.folder, group.key, newest.uidValidity ?? 0),
    folderId: folderIdOf(newest.folder),
    subject: rootSubject(oldest.subject ?? ""),
    participants,
    messageCount: group.messages.length,
    unreadCount: group.messages.filter((m) => m.seen !== true).length,
    lastMessageAt: newest.date,
    snippet: buildSnippet(newest.preview ?? "", newest.previewIsHtml === true),
    flags: {
      seen: group.messages.every((m) => m.seen === true),
      flagged: group.messages.some((m) => m.flagged === true),
      answered: newest.answered === true,
      draft: group.messages.some((m) => m.draft === true),
      hasAttachments: group.messages.some((m) => (m.attachmentCount ?? 0) > 0),
    },
    attachmentCount: group.messages.reduce((n, m) => n + (m.attachmentCount ?? 0), 0),
    messageIds: [
      ...new Set(group.messages.flatMap((m) => [m.messageId, m.inReplyTo, ...(m.references ?? [])].filter((id): id is string => Boolean(id)))),
    ],
  };
}

/** What the server did not filter. The search text is never applied here: the page has only the messages' beginning. */
export function matchesQuery(header: MailHeaderDto, query: MailQuery): boolean {
  if (header.deleted === true) return false;
  if (query.unreadOnly && header.seen === true) return false;
  if (query.flaggedOnly && header.flagged !== true) return false;
  if (query.hasAttachments !== undefined && (header.attachmentCount ?? 0) > 0 !== query.hasAttachments) return false;
  if (query.since && header.date < query.since) return false;
  if (query.from && query.from.trim() !== "") {
    const senders = (header.from ?? []).flatMap((a) => [a.name ?? "", a.email]).join(" ");
    if (!matchesAllWords(senders, query.from)) return false;
  }
  return true;
}
