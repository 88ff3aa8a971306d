import { describe, expect, it } from "vitest";
import { err, ok, type CalendarRange, type CloudNode, type CloudQuery, type Contact, type MailQuery, type MailThread, type Task } from "@norvel/types";
import type { Services } from "../ports/registry";
import { upstreamUnavailable } from "../errors";
import {
  availableCommands,
  commandToHit,
  createActionsSearchProvider,
  formatShortcut,
  runCommand,
  searchCommands,
  type CommandIntent,
} from "./actions-provider";
import { createDomainProviders, onePerConversation, PROVIDER_FETCH_LIMIT } from "./providers";

const NOW = Date.parse("2026-09-03T09:12:00.000Z");
const page = <T>(items: T[]) => ok({ items, nextCursor: null });

const thread = (over: Partial<MailThread>): MailThread => ({
  id: "fil-1",
  folderId: "inbox",
  subject: "Devis cuisine",
  participants: [{ email: "a@x.fr", name: "Anne Roux" }, { email: "b@x.fr" }],
  messageCount: 1,
  unreadCount: 0,
  lastMessageAt: "2026-09-02T09:12:00.000Z",
  snippet: "Bonjour, voici le devis demandé pour la cuisine.",
  flags: { seen: true, flagged: false, answered: false, draft: false, hasAttachments: true },
  ...over,
});

const node = (over: Partial<CloudNode>): CloudNode => ({
  id: "n1",
  parentId: "p1",
  name: "Devis_Roux_2026.pdf",
  kind: "file",
  fileKind: "pdf",
  path: "/Clients/Roux/Devis_Roux_2026.pdf",
  size: 1,
  modifiedAt: "2026-09-01T00:00:00.000Z",
  createdAt: "2026-09-01T00:00:00.000Z",
  favorite: false,
  shared: false,
  trashed: false,
  ownerId: "u",
  thumbnailUrl: null,
  ...over,
});

const contact: Contact = {
  id: "c1",
  firstName: "Anne",
  lastName: "Roux",
  displayName: "Anne Roux",
  company: "Roux SA",
  jobTitle: "Gérante",
  emails: [{ label: "Pro", address: "anne@roux.fr" }],
  phones: [],
  addresses: [],
  favorite: false,
  avatarUrl: null,
  groups: ["Clients"],
  createdAt: "2020-01-01T00:00:00.000Z",
  updatedAt: "2020-01-01T00:00:00.000Z",
};

const task: Task = {
  id: "t1",
  listId: "l1",
  parentId: null,
  title: "Relancer Roux pour le devis",
  notes: "Pas de réponse depuis l’envoi.",
  status: "todo",
  priority: "high",
  dueAt: null,
  completedAt: null,
  assigneeId: null,
  recurrenceRule: null,
  reminders: [],
  subtaskIds: [],
  origin: { kind: "ai", label: "Proposée par l’assistant" },
  createdAt: "2026-08-01T00:00:00.000Z",
  updatedAt: "2026-08-02T00:00:00.000Z",
};

function fakeServices(calls: unknown[], failCloud = false) {
  return {
    mail: {
      listThreads: async (q: MailQuery) => {
        calls.push(["mail", q]);
        return page([thread({}), thread({ id: "fil-2", subject: "", snippet: "", flags: { ...thread({}).flags, hasAttachments: false } })]);
      },
    },
    cloud: {
      list: async (q: CloudQuery) => {
        calls.push(["cloud", q]);
        if (failCloud) return err(upstreamUnavailable("503"));
        return page([
          node({}),
          node({ id: "root-file", parentId: null, name: "Devis.txt", path: "/Devis.txt", fileKind: "text" }),
          node({ id: "dir", kind: "folder", fileKind: "folder", name: "Devis", path: "/Clients/Devis" }),
          node({ id: "gone", trashed: true, name: "Devis old.pdf" }),
        ]);
      },
    },
    contacts: { list: async () => page([contact, { ...contact, id: "c2", company: undefined, jobTitle: undefined, displayName: "Roux" }]) },
    calendar: {
      listEvents: async (range: CalendarRange) => {
        calls.push(["calendar", range]);
        return ok([
          {
            id: "e1",
            calendarId: "cal",
            title: "Visite devis Roux",
            location: "Atelier",
            description: "Apporter le devis signé.",
            start: "2026-09-07T08:00:00.000Z",
            end: "2026-09-07T09:00:00.000Z",
            allDay: false,
            attendees: [],
            recurrenceRule: null,
            reminders: [],
            status: "confirmed" as const,
            createdAt: "",
            updatedAt: "",
          },
        ]);
      },
    },
    tasks: { listTasks: async () => page([task]) },
  } as unknown as Pick<Services, "mail" | "cloud" | "contacts" | "calendar" | "tasks">;
}

describe("domain providers", () => {
  it("map each domain's items to hits with their subtitles, icons and targets", async () => {
    const calls: unknown[] = [];
    const [mail, files, contacts, calendar, tasks] = createDomainProviders(fakeServices(calls), { now: () => NOW });
    const query = { text: " devis " };

    const mails = await mail!.search(query);
    expect(mails[0]).toMatchObject({
      id: "fil-1",
      domain: "email",
      title: "Devis cuisine",
      subtitle: "Anne Roux, b@x.fr",
      icon: "paperclip",
      target: { module: "mail", entityId: "fil-1", params: { folderId: "inbox" } },
    });
    expect(mails[0]!.snippet).toContain("devis");
    expect(mails.find((h) => h.id === "fil-2")).toBeUndefined(); // nothing of "devis" left in it

    const fileHits = await files!.search(query);
    expect(fileHits.map((h) => [h.id, h.subtitle, h.icon, h.target.params?.folderId])).toEqual(
      expect.arrayContaining([
        ["n1", "Clients / Roux", "filePdf", "p1"],
        ["root-file", "Racine", "file", "racine"],
        ["dir", "Clients", "folder", "dir"],
      ]),
    );
    expect(fileHits.some((h) => h.id === "gone")).toBe(false);

    const people = await contacts!.search({ text: "roux" });
    expect(people.map((h) => [h.id, h.subtitle, h.snippet, h.date])).toEqual([
      ["c2", "anne@roux.fr", "anne@roux.fr", undefined],
      ["c1", "Gérante — Roux SA", "anne@roux.fr", undefined],
    ]);

    const events = await calendar!.search(query);
    expect(events[0]).toMatchObject({ subtitle: "Atelier", target: { module: "calendar", entityId: "e1", params: { date: "2026-09-07", calendarId: "cal" } } });

    const todo = await tasks!.search(query);
    expect(todo[0]).toMatchObject({ subtitle: "Proposée par l’assistant", icon: "checkSquare", date: "2026-08-02T00:00:00.000Z", target: { params: { listId: "l1" } } });

    expect(calls).toEqual([
      ["mail", { search: "devis", limit: PROVIDER_FETCH_LIMIT }],
      ["cloud", { search: "devis", sort: "modified", direction: "desc", limit: PROVIDER_FETCH_LIMIT }],
      ["calendar", { from: "2026-03-07T09:12:00.000Z", to: "2027-09-03T09:12:00.000Z" }],
    ]);
  });

  it("throw on a failed service, and answer nothing for a blank or aborted query", async () => {
    const calls: unknown[] = [];
    const [, files] = createDomainProviders(fakeServices(calls, true));
    await expect(files!.search({ text: "devis" })).rejects.toMatchObject({ domain: "file", appError: { code: "upstream_unavailable" } });
    const aborted = new AbortController();
    aborted.abort();
    expect(await files!.search({ text: "devis", signal: aborted.signal })).toEqual([]);
    expect(await files!.search({ text: "  " })).toEqual([]);
    expect(calls).toHaveLength(1);
  });

  it("cut to the query's limit per domain, best first", async () => {
    const [, files] = createDomainProviders(fakeServices([]), { now: () => NOW });
    const hits = await files!.search({ text: "devis", limitPerDomain: 2 });
    expect(hits).toHaveLength(2);
    expect(hits[0]!.score).toBeGreaterThanOrEqual(hits[1]!.score);
  });

  it("drop an answer that arrives after the query was aborted", async () => {
    const controller = new AbortController();
    const services = {
      ...fakeServices([]),
      mail: {
        listThreads: async () => {
          controller.abort();
          return page([thread({})]);
        },
      },
    } as unknown as Parameters<typeof createDomainProviders>[0];
    const [mail] = createDomainProviders(services);
    expect(await mail!.search({ text: "devis", signal: controller.signal })).toEqual([]);
  });
});

describe("command registry", () => {
  it("hides commands whose capability the backend lacks", () => {
    const ids = (caps: string[]) => availableCommands({ capabilities: new Set(caps) as never }).map((c) => c.id);
    expect(ids([])).not.toContain("mail.compose");
    expect(ids([])).not.toContain("ai.ask");
    expect(ids(["mail.send", "ai.chat"])).toEqual(expect.arrayContaining(["mail.compose", "ai.ask", "open.home", "session.sign-out"]));
    expect(availableCommands()).toHaveLength(20);
  });

  it("finds actions by label, keyword and typo, best first", () => {
    expect(searchCommands("nouveau message")[0]?.command.id).toBe("mail.compose");
    expect(searchCommands("réglages")[0]?.command.id).toBe("open.settings");
    expect(searchCommands("theme")[0]?.command.id).toBe("view.toggle-theme");
    expect(searchCommands("   ")).toEqual([]);
    expect(searchCommands("zzzz")).toEqual([]);
  });

  it("makes hits, runs gestures in order, and writes shortcuts for the platform", async () => {
    const settings = availableCommands().find((c) => c.id === "open.settings")!;
    const theme = availableCommands().find((c) => c.id === "view.toggle-theme")!;
    expect(commandToHit(theme, 0.5)).toEqual({
      id: "view.toggle-theme",
      domain: "action",
      title: "Basculer le thème clair / sombre",
      subtitle: "Affichage",
      score: 0.5,
      icon: "moon",
      target: { module: "home", params: { command: "view.toggle-theme" } },
    });
    const done: string[] = [];
    const context = { navigate: (t: { module: string }) => done.push(`go:${t.module}`), dispatch: (i: CommandIntent) => done.push(`do:${i}`) };
    runCommand(settings, context);
    runCommand(theme, context);
    runCommand({ ...theme, run: () => done.push("own") }, context);
    expect(done).toEqual(["go:settings", "do:theme.toggle", "own"]);
    expect(formatShortcut("Mod+Maj+N", "Ctrl")).toBe("Ctrl+Maj+N");

    const provider = createActionsSearchProvider();
    expect((await provider.search({ text: "ouvrir" })).length).toBe(6);
    expect((await provider.search({ text: "ouvrir", limitPerDomain: 2 })).length).toBe(2);
  });
});

describe("one result a conversation", () => {
  const part = (id: string, at: string, messageIds?: string[]) => thread({ id, lastMessageAt: at, ...(messageIds ? { messageIds } : {}) });
  it.each([
    ["its inbox and Sent parts, by a reply's references", [part("in", "2026-09-01T08:00:00Z", ["a@x"]), part("sent", "2026-09-02T08:00:00Z", ["b@x", "a@x"])], ["sent"]],
    ["three parts, the last joining the first two", [
      part("in", "2026-09-03T08:00:00Z", ["a@x"]), part("arch", "2026-09-01T08:00:00Z", ["c@x"]), part("sent", "2026-09-02T08:00:00Z", ["b@x", "a@x", "c@x"]),
    ], ["in"]],
    ["two conversations", [part("un", "2026-09-01T08:00:00Z", ["a@x"]), part("deux", "2026-09-02T08:00:00Z", ["z@x"])], ["un", "deux"]],
    ["parts without identities, kept apart", [part("un", "2026-09-01T08:00:00Z", []), part("deux", "2026-09-02T08:00:00Z")], ["un", "deux"]],
  ])("%s", (_, threads, kept) => {
    expect(onePerConversation(threads).map((t) => t.id)).toEqual(kept);
  });
});
