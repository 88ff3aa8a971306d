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

  find(item: string): string {
    let root = item;
    for (let up = this.parent.get(root); up !== undefined && up !== root; up = this.parent.get(root)) root = up;
    for (let at = item; at !== root; ) {
      const up = this.parent.get(at)!;
      this.parent.set(at, root);
      at = up;
    }
    return root;
  }

  /** The first one's root then points to the second one's. */
  union(a: string, b: string): void {
    const ra = this.find(a);
    const rb = this.find(b);
    if (ra !== rb) this.parent.set(ra, rb);
  }
}

export function groupIntoThreads(headers: readonly MailHeaderDto[]): ThreadGroup[] {
  const sorted = headers
    .map((header) => ({ header, order: sortKey(header) }))
    .sort((a, b) => (a.order < b.order ? -1 : a.order > b.order ? 1 : 0))
    .map(({ header }) => header);
  const sets = new UnionFind();
  for (const header of sorted) {
    const id = identityOf(header);
    for (const reference of header.references ?? []) if (reference) sets.union(id, reference);
    if (header.inReplyTo) sets.union(id, header.inReplyTo);
  }
  const anchors = new Map<string, string>();
  for (const header of sorted) {
    const key = subjectKey(header);
    if (key === "") continue;
    const anchor = anchors.get(key);
    if (anchor === undefined) anchors.set(key, identityOf(header));
    // Two unrelated messages that share a title stay apart unless the later one is a reply.
    else if (isReplySubject(header.subject ?? "")) sets.union(identityOf(header), anchor);
  }
  const byRoot = new Map<string, MailHeaderDto[]>();
  for (const header of sorted) {
    const root = sets.find(identityOf(header));
    const group = byRoot.get(root);
    if (group) group.push(header);
    else byRoot.set(root, [header]);
  }
  return [...byRoot.values()].map((messages) => {
    const oldest = messages[0]!;
    return { key: oldest.messageId ? oldest.messageId : `s:${subjectKey(oldest)}`, messages };
  });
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
