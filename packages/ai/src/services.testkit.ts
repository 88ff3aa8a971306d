// A small in-memory container for the assistant's tests: it records every write, so that a
// test can tell whether anything changed before the user confirmed.
import { err, ok, type Calendar, type CloudNode, type MailDraft, type MailMessage, type Permission, type SearchHit, type Task, type User } from "@norvel/types";
import type { EventInput, Services, TaskInput } from "@norvel/core";
import { createFederatedSearch, notFound } from "@norvel/core";

export const ALL_RIGHTS: readonly Permission[] = [
  "mail.use",
  "cloud.read",
  "cloud.write",
  "cloud.share",
  "calendar.read",
  "calendar.write",
  "tasks.read",
  "tasks.write",
  "contacts.read",
  "contacts.write",
  "ai.use",
  "ai.actions",
];

export interface FakeWorld {
  readonly services: Services;
  readonly writes: string[];
  rights: Permission[];
  calendars: Calendar[];
  taskLists: { id: string; name: string }[];
  readonly created: { tasks: TaskInput[]; events: EventInput[]; drafts: MailDraft[] };
}

export const message: MailMessage = {
  id: "msg-1",
  threadId: "fil-1",
  folderId: "inbox",
  subject: "Devis d’avril",
  from: { email: "c.verdier@verdier-habitat.fr", name: "Claire Verdier" },
  to: [{ email: "julien@atelier.fr" }],
  cc: [],
  bcc: [],
  date: "2026-09-01T08:00:00.000Z",
  snippet: "Bonjour, où en est le devis ?",
  body: { text: "Bonjour,\n\nOù en est le devis ? Merci." },
  attachments: [],
  flags: { seen: true, flagged: false, answered: false, draft: false, hasAttachments: false },
};

export const textFile: CloudNode = {
  id: "cld-001",
  parentId: null,
  name: "Lisez-moi.txt",
  kind: "file",
  fileKind: "text",
  path: "/Lisez-moi.txt",
  size: 1536,
  mimeType: "text/plain",
  modifiedAt: "2026-09-01T08:00:00.000Z",
  createdAt: "2026-09-01T08:00:00.000Z",
  favorite: false,
  shared: false,
  trashed: false,
  ownerId: "usr",
  thumbnailUrl: null,
};

const hits: SearchHit[] = [
  {
    id: "cld-9",
    domain: "file",
    title: "Devis_Verdier_2026-04.pdf",
    subtitle: "Clients / Verdier / Devis",
    date: "2026-04-14T08:00:00.000Z",
    score: 0.9,
    target: { module: "cloud", entityId: "cld-9", params: { folderId: "cld-8" } },
  },
  {
    id: "fil-1",
    domain: "email",
    title: "Devis d’avril",
    subtitle: "Claire Verdier",
    snippet: "Bonjour, où en est le devis ?",
    date: "2026-09-01T08:00:00.000Z",
    score: 0.8,
    target: { module: "mail", entityId: "fil-1", params: { folderId: "inbox" } },
  },
];

export function fakeWorld(): FakeWorld {
  const writes: string[] = [];
  const created: FakeWorld["created"] = { tasks: [], events: [], drafts: [] };
  const world: FakeWorld = {
    writes,
    rights: [...ALL_RIGHTS],
    calendars: [
      { id: "cal-birthdays", name: "Anniversaires", color: "#34A75F", kind: "birthdays", ownerId: "u", writable: false, visible: true },
      { id: "cal-perso", name: "Personnel", color: "#2D91D9", kind: "personal", ownerId: "u", writable: true, visible: true },
    ],
    taskLists: [{ id: "lst-1", name: "Mes tâches" }],
    created,
    services: undefined as unknown as Services,
  };
  const user = (): User =>
    ({ id: "u", email: "julien@atelier.fr", displayName: "Julien", firstName: "Julien", permissions: world.rights }) as unknown as User;
  const task = (input: TaskInput): Task => ({ ...input, id: "tsk-new" }) as unknown as Task;
  const services = {
    auth: { currentUser: user },
    mail: {
      getMessage: async (id: string) => (id === message.id ? ok(message) : err(notFound("absent", { userMessage: "Ce message n’existe plus." }))),
      getThread: async () => ok([message]),
      saveDraft: async (draft: MailDraft) => {
        writes.push("mail.saveDraft");
        created.drafts.push(draft);
        return ok({ ...draft, id: "draft-1" });
      },
    },
    cloud: {
      getNode: async (id: string) => (id === textFile.id ? ok(textFile) : err(notFound("absent"))),
      downloadUrl: async () => ok("http://files.invalid/lisez-moi.txt"),
      list: async () => ok({ items: [textFile], nextCursor: null }),
    },
    calendar: {
      listCalendars: async () => ok(world.calendars),
      createEvent: async (input: EventInput) => {
        writes.push("calendar.createEvent");
        created.events.push(input);
        return ok({ ...input, id: "evt-new" });
      },
      findFreeSlots: async () =>
        ok([
          { start: "2026-09-07T07:00:00.000Z", end: "2026-09-07T08:00:00.000Z" },
          { start: "2026-09-08T12:00:00.000Z", end: "2026-09-08T13:00:00.000Z" },
        ]),
    },
    tasks: {
      listLists: async () => ok(world.taskLists),
      createTask: async (input: TaskInput) => {
        writes.push("tasks.createTask");
        created.tasks.push(input);
        return ok(task(input));
      },
    },
    contacts: {},
    search: createFederatedSearch({
      providers: [
        { domain: "file", search: async () => hits.filter((h) => h.domain === "file") },
        { domain: "email", search: async () => hits.filter((h) => h.domain === "email") },
      ],
    }),
  };
  (world as { services: Services }).services = services as unknown as Services;
  return world;
}

/** Every chunk of an answer, in order. */
export async function collect<T>(stream: AsyncIterable<T>): Promise<T[]> {
  const out: T[] = [];
  for await (const chunk of stream) out.push(chunk);
  return out;
}
