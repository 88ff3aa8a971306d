// One search provider per domain, over the service ports only (never a database or the
// network directly), every hit scored on the common scale.
import type {
  AppError,
  CalendarEvent,
  CloudNode,
  Contact,
  FileKind,
  MailThread,
  Result,
  SearchDomain,
  SearchHit,
  SearchQuery,
  Task,
} from "@norvel/types";
import type { Services } from "../ports/registry";
import type { SearchProvider } from "../ports/search";
import { scoreFields, type ScoreField } from "../lib/score";
import { excerpt } from "../lib/text";

/** How many items each service is asked for, before scoring cuts them down. */
export const PROVIDER_FETCH_LIMIT = 24;
const MIN_SCORE = 0.18;
const DEFAULT_LIMIT = 8;
const SNIPPET_RADIUS = 90;
const DAY_MS = 86_400_000;

export interface DomainProviderOptions {
  /** The reference instant of freshness and of the calendar's window. */
  readonly now?: () => number;
}

/** Thrown by a provider whose service failed: the federated search counts the domain degraded. */
export class SearchDomainError extends Error {
  override readonly name = "SearchDomainError";
  constructor(
    readonly domain: SearchDomain,
    readonly appError: AppError,
  ) {
    super(appError.message);
  }
}

/** The rules every domain shares; `collect` turns the service's items into scored hits. */
function domainProvider<T>(
  domain: SearchDomain,
  fetch: (text: string) => Promise<Result<readonly T[]>>,
  collect: (item: T, text: string, now: number) => SearchHit | null,
  options: DomainProviderOptions | undefined,
): SearchProvider {
  return {
    domain,
    async search(query: SearchQuery) {
      const text = query.text.trim();
      if (text === "" || query.signal?.aborted) return [];
      const answer = await fetch(text);
      if (!answer.ok) throw new SearchDomainError(domain, answer.error);
      if (query.signal?.aborted) return [];
      const now = options?.now?.() ?? Date.now();
      const hits: SearchHit[] = [];
      for (const item of answer.value) {
        const found = collect(item, text, now);
        if (found && found.score >= MIN_SCORE) hits.push(found);
      }
      hits.sort((a, b) => b.score - a.score);
      return hits.slice(0, Math.max(0, query.limitPerDomain ?? DEFAULT_LIMIT));
    },
  };
}

function snippetOf(text: string | undefined, needle: string): string | undefined {
  if (!text) return undefined;
  const piece = excerpt(text, needle, SNIPPET_RADIUS);
  return piece === "" ? undefined : piece;
}

function score(fields: readonly ScoreField[], needle: string, date: string | undefined, now: number): number {
  return scoreFields(fields, needle, date === undefined ? undefined : { date, now });
}

/** Optional fields are left out rather than written as undefined. */
function hit(fields: SearchHit): SearchHit {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(fields)) if (value !== undefined) out[key] = value;
  return out as unknown as SearchHit;
}

/**
 * One thread a conversation: a search over every folder lists a conversation once from each folder
 * that holds part of it (the messages received, the replies sent). Its newest part stands for it.
 */
export function onePerConversation(threads: readonly MailThread[]): MailThread[] {
  const kept: { thread: MailThread; ids: Set<string> }[] = [];
  for (const thread of threads) {
    const ids = thread.messageIds ?? [];
    const same = ids.length === 0 ? [] : kept.filter((k) => ids.some((id) => k.ids.has(id)));
    if (same.length === 0) {
      kept.push({ thread, ids: new Set(ids) });
      continue;
    }
    // Parts that this one joins become one.
    const [first, ...others] = same;
    for (const other of others) {
      for (const id of other.ids) first!.ids.add(id);
      if (other.thread.lastMessageAt > first!.thread.lastMessageAt) first!.thread = other.thread;
      kept.splice(kept.indexOf(other), 1);
    }
    for (const id of ids) first!.ids.add(id);
    if (thread.lastMessageAt > first!.thread.lastMessageAt) first!.thread = thread;
  }
  return kept.map((k) => k.thread);
}

export function createMailSearchProvider(services: Pick<Services, "mail">, options?: DomainProviderOptions): SearchProvider {
  return domainProvider<MailThread>(
    "email",
    async (text) => {
      const page = await services.mail.listThreads({ search: text, limit: PROVIDER_FETCH_LIMIT });
      return page.ok ? { ok: true, value: onePerConversation(page.value.items) } : page;
    },
    (thread, text, now) => {
      const participants = thread.participants.map((p) => p.name ?? p.email).join(", ");
      return hit({
        id: thread.id,
        domain: "email",
        title: thread.subject === "" ? "(sans objet)" : thread.subject,
        subtitle: participants,
        snippet: snippetOf(thread.snippet, text),
        date: thread.lastMessageAt,
        icon: thread.flags.hasAttachments ? "paperclip" : "mail",
        score: score(
          [
            { text: thread.subject, weight: 1 },
            { text: participants, weight: 0.8 },
            { text: thread.snippet, weight: 0.6 },
          ],
          text,
          thread.lastMessageAt,
          now,
        ),
        target: { module: "mail", entityId: thread.id, params: { folderId: thread.folderId } },
      });
    },
    options,
  );
}

const FILE_ICONS: Readonly<Record<FileKind, string>> = {
  folder: "folder",
  document: "fileText",
  spreadsheet: "fileSpreadsheet",
  presentation: "filePresentation",
  pdf: "filePdf",
  image: "fileImage",
  video: "fileVideo",
  audio: "fileAudio",
  archive: "fileArchive",
  code: "fileCode",
  text: "file",
  other: "file",
};

/** The folders above a node, from its display path. */
function parentFolders(path: string): string[] {
  const parts = path.split("/").filter((p) => p !== "");
  return parts.slice(0, -1);
}

export function createFilesSearchProvider(services: Pick<Services, "cloud">, options?: DomainProviderOptions): SearchProvider {
  return domainProvider<CloudNode>(
    "file",
    async (text) => {
      const page = await services.cloud.list({ search: text, sort: "modified", direction: "desc", limit: PROVIDER_FETCH_LIMIT });
      return page.ok ? { ok: true, value: page.value.items } : page;
    },
    (node, text, now) => {
      if (node.trashed) return null;
      const location = parentFolders(node.path).join(" / ");
      const folderId = node.kind === "folder" ? node.id : (node.parentId ?? "racine");
      return hit({
        id: node.id,
        domain: "file",
        title: node.name,
        subtitle: location === "" ? "Racine" : location,
        date: node.modifiedAt,
        icon: FILE_ICONS[node.fileKind] ?? "file",
        score: score(
          [
            { text: node.name, weight: 1 },
            { text: location, weight: 0.55 },
          ],
          text,
          node.modifiedAt,
          now,
        ),
        target: { module: "cloud", entityId: node.id, params: { folderId } },
      });
    },
    options,
  );
}

export function createContactsSearchProvider(services: Pick<Services, "contacts">, options?: DomainProviderOptions): SearchProvider {
  return domainProvider<Contact>(
    "contact",
    async (text) => {
      const page = await services.contacts.list({ search: text, limit: PROVIDER_FETCH_LIMIT });
      return page.ok ? { ok: true, value: page.value.items } : page;
    },
    (contact, text, now) => {
      const role = [contact.jobTitle, contact.company].filter((p): p is string => !!p && p.trim() !== "").join(" — ");
      const firstEmail = contact.emails[0]?.address;
      return hit({
        id: contact.id,
        domain: "contact",
        title: contact.displayName,
        subtitle: role !== "" ? role : firstEmail,
        snippet: firstEmail,
        icon: "user",
        // No date: a contact's age says nothing of its use.
        score: score(
          [
            { text: contact.displayName, weight: 1 },
            { text: contact.company ?? "", weight: 0.75 },
            { text: contact.emails.map((e) => e.address).join(" "), weight: 0.7 },
            { text: contact.phones.map((p) => p.number).join(" "), weight: 0.6 },
            { text: contact.groups.join(" "), weight: 0.4 },
          ],
          text,
          undefined,
          now,
        ),
        target: { module: "contacts", entityId: contact.id },
      });
    },
    options,
  );
}

export function createCalendarSearchProvider(services: Pick<Services, "calendar">, options?: DomainProviderOptions): SearchProvider {
  return domainProvider<CalendarEvent>(
    "event",
    // The port has no text search: the window of events is scored here.
    (_text) => {
      const now = options?.now?.() ?? Date.now();
      return services.calendar.listEvents({
        from: new Date(now - 180 * DAY_MS).toISOString(),
        to: new Date(now + 365 * DAY_MS).toISOString(),
      });
    },
    (event, text, now) =>
      hit({
        id: event.id,
        domain: "event",
        title: event.title,
        subtitle: event.location,
        snippet: snippetOf(event.description, text),
        date: event.start,
        icon: "calendar",
        score: score(
          [
            { text: event.title, weight: 1 },
            { text: event.location ?? "", weight: 0.7 },
            { text: event.attendees.map((a) => a.name ?? a.email).join(" "), weight: 0.65 },
            { text: event.description ?? "", weight: 0.55 },
          ],
          text,
          event.start,
          now,
        ),
        target: { module: "calendar", entityId: event.id, params: { date: event.start.slice(0, 10), calendarId: event.calendarId } },
      }),
    options,
  );
}

export function createTasksSearchProvider(services: Pick<Services, "tasks">, options?: DomainProviderOptions): SearchProvider {
  return domainProvider<Task>(
    "task",
    async (text) => {
      const page = await services.tasks.listTasks({ search: text, limit: PROVIDER_FETCH_LIMIT });
      return page.ok ? { ok: true, value: page.value.items } : page;
    },
    (task, text, now) => {
      const date = task.dueAt ?? task.updatedAt;
      return hit({
        id: task.id,
        domain: "task",
        title: task.title,
        subtitle: task.origin?.label,
        snippet: snippetOf(task.notes, text),
        date,
        icon: "checkSquare",
        score: score(
          [
            { text: task.title, weight: 1 },
            { text: task.notes ?? "", weight: 0.6 },
            { text: task.origin?.label ?? "", weight: 0.4 },
          ],
          text,
          date,
          now,
        ),
        target: { module: "tasks", entityId: task.id, params: { listId: task.listId } },
      });
    },
    options,
  );
}

/** The five domains, in the order the demonstration assembles them. */
export function createDomainProviders(
  services: Pick<Services, "mail" | "cloud" | "contacts" | "calendar" | "tasks">,
  options?: DomainProviderOptions,
): SearchProvider[] {
  return [
    createMailSearchProvider(services, options),
    createFilesSearchProvider(services, options),
    createContactsSearchProvider(services, options),
    createCalendarSearchProvider(services, options),
    createTasksSearchProvider(services, options),
  ];
}
