// Every cache key, general to specific, so that invalidating a prefix reloads a whole domain.
// Query objects inside keys are compared by value by the cache.
import type { FreeSlotQuery } from "@norvel/core";
import type { CloudQuery, ContactQuery, Id, IsoDateTime, MailQuery, TaskQuery } from "@norvel/types";

export const queryKeys = {
  mail: {
    all: ["mail"] as const,
    folders: ["mail", "folders"] as const,
    threads: (query: MailQuery) => ["mail", "threads", query] as const,
    thread: (id: Id) => ["mail", "thread", id] as const,
    message: (id: Id) => ["mail", "message", id] as const,
  },
  cloud: {
    all: ["cloud"] as const,
    list: (query: CloudQuery) => ["cloud", "list", query] as const,
    node: (id: Id) => ["cloud", "node", id] as const,
    breadcrumb: (id: Id) => ["cloud", "breadcrumb", id] as const,
    shares: (id: Id) => ["cloud", "shares", id] as const,
    usage: ["cloud", "usage"] as const,
  },
  documents: {
    all: ["documents"] as const,
    support: ["documents", "support"] as const,
  },
  calendar: {
    all: ["calendar"] as const,
    calendars: ["calendar", "calendars"] as const,
    events: (from: IsoDateTime, to: IsoDateTime) => ["calendar", "events", from, to] as const,
    event: (id: Id) => ["calendar", "event", id] as const,
    freeSlots: (query: FreeSlotQuery | null) => ["calendar", "free-slots", query] as const,
  },
  tasks: {
    all: ["tasks"] as const,
    lists: ["tasks", "lists"] as const,
    // "items", not "list": the lists of task lists sit under "lists".
    list: (query: TaskQuery) => ["tasks", "items", query] as const,
    task: (id: Id) => ["tasks", "task", id] as const,
  },
  contacts: {
    all: ["contacts"] as const,
    list: (query: ContactQuery) => ["contacts", "list", query] as const,
    contact: (id: Id) => ["contacts", "contact", id] as const,
  },
  activity: {
    recent: (limit: number) => ["activity", "recent", limit] as const,
  },
  ai: {
    conversations: ["ai", "conversations"] as const,
    messages: (id: Id) => ["ai", "messages", id] as const,
  },
  auth: {
    sessions: ["auth", "sessions"] as const,
  },
} as const;
