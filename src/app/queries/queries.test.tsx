// @vitest-environment jsdom
import { act, renderHook, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { appError, err, ok, type ErrorCode, type MailMessage, type MailThread, type MailThreadPage } from "@norvel/types";
import { Providers, recordingServices, testQueryClient } from "../test-support";
import {
  createQueryClient,
  messageOf,
  NorvelQueryError,
  queryKeys,
  shouldRetryQuery,
  unwrap,
  useCloudBreadcrumb,
  useContact,
  useMailMessage,
  useMailMutations,
  useMailThread,
  usePrefetchMailThread,
  useShares,
  useTasks,
} from ".";

const failed = (code: ErrorCode, userMessage?: string) =>
  new NorvelQueryError(appError(code, `technique ${code}`, userMessage ? { userMessage } : undefined));

describe("cache settings", () => {
  it.each([
    ["unauthorized", 0, false],
    ["forbidden", 0, false],
    ["not_found", 0, false],
    ["network", 0, true],
    ["network", 1, true],
    ["network", 2, false],
    ["upstream_unavailable", 1, true],
    ["conflict", 2, false],
  ] as const)("a %s failure after %i earlier failures is retried: %s", (code, count, retried) => {
    expect(shouldRetryQuery(count, failed(code))).toBe(retried);
  });

  it("retries a plain error like any other failure, and never a mutation", () => {
    expect(shouldRetryQuery(0, new Error("x"))).toBe(true);
    expect(shouldRetryQuery(2, new Error("x"))).toBe(false);
    const defaults = createQueryClient().getDefaultOptions();
    expect(defaults.queries).toMatchObject({ refetchOnWindowFocus: false, staleTime: 15_000, gcTime: 300_000 });
    expect(defaults.mutations?.retry).toBe(false);
  });

  it("tries a network failure three times in all, a not_found once", async () => {
    const { services, calls } = recordingServices({
      contacts: {
        get: async (id: string) => err(appError(id === "absent" ? "not_found" : "network", "x")),
      },
    });
    const client = createQueryClient();
    client.setDefaultOptions({ queries: { ...client.getDefaultOptions().queries, retryDelay: 0 } });
    const wrapper = ({ children }: { children: ReactNode }) => <Providers services={services} client={client}>{children}</Providers>;
    const network = renderHook(() => useContact("coupé"), { wrapper });
    const absent = renderHook(() => useContact("absent"), { wrapper });
    await waitFor(() => expect(network.result.current.isError && absent.result.current.isError).toBe(true));
    expect(calls.filter((c) => c.args[0] === "coupé")).toHaveLength(3);
    expect(calls.filter((c) => c.args[0] === "absent")).toHaveLength(1);
  });
});

describe("bridge", () => {
  it("unwrap answers a value and throws the AppError of a failure", () => {
    expect(unwrap(ok(3))).toBe(3);
    const error = appError("conflict", "412 sur PUT /x", { userMessage: "Changé ailleurs." });
    let thrown: unknown;
    try {
      unwrap(err(error));
    } catch (e) {
      thrown = e;
    }
    expect(thrown).toBeInstanceOf(NorvelQueryError);
    expect(thrown).toMatchObject({ name: "NorvelQueryError", message: "412 sur PUT /x", appError: error });
  });

  it.each([
    [failed("conflict", "Changé ailleurs."), "Changé ailleurs."],
    [failed("conflict"), "Une erreur est survenue."],
    [new Error("Lien refusé"), "Lien refusé"],
    ["texte", "Une erreur inattendue est survenue."],
    [null, "Une erreur inattendue est survenue."],
  ])("messageOf(%s) is %s", (error, text) => {
    expect(messageOf(error)).toBe(text);
  });
});

describe("keys", () => {
  it("are the exact paths", () => {
    const query = { folderId: "INBOX" };
    expect([
      queryKeys.mail.all,
      queryKeys.mail.folders,
      queryKeys.mail.threads(query),
      queryKeys.mail.thread("t"),
      queryKeys.mail.message("m"),
      queryKeys.cloud.all,
      queryKeys.cloud.list({ parentId: null }),
      queryKeys.cloud.node("n"),
      queryKeys.cloud.breadcrumb("n"),
      queryKeys.cloud.shares("n"),
      queryKeys.cloud.usage,
      queryKeys.documents.all,
      queryKeys.documents.support,
      queryKeys.calendar.all,
      queryKeys.calendar.calendars,
      queryKeys.calendar.events("2025-01-01", "2025-02-01"),
      queryKeys.calendar.event("e"),
      queryKeys.tasks.all,
      queryKeys.tasks.lists,
      queryKeys.tasks.list({ listId: "l" }),
      queryKeys.tasks.task("t"),
      queryKeys.contacts.all,
      queryKeys.contacts.list({ search: "a" }),
      queryKeys.contacts.contact("c"),
      queryKeys.activity.recent(12),
      queryKeys.ai.conversations,
      queryKeys.ai.messages("c"),
      queryKeys.auth.sessions,
    ]).toEqual([
      ["mail"],
      ["mail", "folders"],
      ["mail", "threads", { folderId: "INBOX" }],
      ["mail", "thread", "t"],
      ["mail", "message", "m"],
      ["cloud"],
      ["cloud", "list", { parentId: null }],
      ["cloud", "node", "n"],
      ["cloud", "breadcrumb", "n"],
      ["cloud", "shares", "n"],
      ["cloud", "usage"],
      ["documents"],
      ["documents", "support"],
      ["calendar"],
      ["calendar", "calendars"],
      ["calendar", "events", "2025-01-01", "2025-02-01"],
      ["calendar", "event", "e"],
      ["tasks"],
      ["tasks", "lists"],
      ["tasks", "items", { listId: "l" }],
      ["tasks", "task", "t"],
      ["contacts"],
      ["contacts", "list", { search: "a" }],
      ["contacts", "contact", "c"],
      ["activity", "recent", 12],
      ["ai", "conversations"],
      ["ai", "messages", "c"],
      ["auth", "sessions"],
    ]);
  });
});

describe("hooks", () => {
  function setup(answers: Parameters<typeof recordingServices>[0] = {}) {
    const { services, calls } = recordingServices(answers);
    const client = testQueryClient();
    const wrapper = ({ children }: { children: ReactNode }) => <Providers services={services} client={client}>{children}</Providers>;
    return { calls, client, wrapper };
  }

  it("null ids send nothing; shares and the path are empty lists", async () => {
    const { calls, client, wrapper } = setup();
    const shares = renderHook(() => useShares(null), { wrapper });
    const path = renderHook(() => useCloudBreadcrumb(null), { wrapper });
    renderHook(() => useContact(null), { wrapper });
    renderHook(() => useMailMessage(null, true), { wrapper });
    renderHook(() => useMailMessage("m", false), { wrapper });
    await waitFor(() => expect(path.result.current.data).toEqual([]));
    expect(shares.result.current.data).toEqual([]);
    expect(calls).toEqual([]);
    expect(client.getQueryCache().find({ queryKey: ["mail", "message", "", "anne"] })).toBeDefined();
  });

  it("two equal task queries share one request", async () => {
    const { calls, wrapper } = setup({ tasks: { listTasks: async () => ok({ items: [], nextCursor: null }) } });
    const both = renderHook(() => [useTasks({ listId: "l", status: "open" }), useTasks({ status: "open", listId: "l" })], { wrapper });
    await waitFor(() => expect(both.result.current.every((q) => q.isSuccess)).toBe(true));
    expect(calls.filter((c) => c.member === "listTasks")).toHaveLength(1);
  });

  it("a failed mail gesture is announced by a toast and invalidates nothing", async () => {
    const { calls, client, wrapper } = setup({
      mail: { markRead: async () => err(appError("network", "x", { userMessage: "Serveur injoignable." })) },
    });
    client.setQueryData(["mail", "folders", "anne"], []);
    const hook = renderHook(() => useMailMutations(), { wrapper });
    await act(async () => {
      await hook.result.current.markRead.mutateAsync({ ids: ["m1"], read: true }).catch(() => undefined);
    });
    expect(calls).toEqual([{ domain: "mail", member: "markRead", args: [["m1"], true] }]);
    expect(await screen.findByText("Impossible de marquer ce message")).toBeTruthy();
    expect(screen.getByText("Serveur injoignable.")).toBeTruthy();
    expect(client.getQueryState(["mail", "folders", "anne"])?.isInvalidated).toBe(false);
  });

  it("a marking as read is written into the cached messages, conversations and lists, which are not read again", async () => {
    const { calls, client, wrapper } = setup({ mail: { markRead: async () => ok() } });
    const flags = { seen: false, flagged: false, answered: false, draft: false, hasAttachments: false };
    const message = (id: string): MailMessage => ({
      id, threadId: "t1", folderId: "INBOX", subject: "Objet", from: { name: "", email: "a@example.test" },
      to: [], cc: [], bcc: [], date: "2026-12-15T10:00:00.000Z", snippet: "", attachments: [], flags,
    });
    const thread: MailThread = {
      id: "t1", folderId: "INBOX", subject: "Objet", participants: [], messageCount: 2, unreadCount: 2,
      lastMessageAt: "2026-12-15T10:00:00.000Z", snippet: "", flags,
    };
    const list = ["mail", "threads", { folderId: "INBOX" }, "anne"];
    const other = ["mail", "message", "m1", "bruno"];  // another mailbox's message of the same id
    client.setQueryData(["mail", "folders", "anne"], []);
    client.setQueryData(list, { items: [thread], nextCursor: null });
    client.setQueryData(["mail", "thread", "t1", "anne"], [message("m1"), message("m2")]);
    client.setQueryData(["mail", "message", "m2", "anne"], message("m2"));
    client.setQueryData(other, message("m1"));
    const hook = renderHook(() => useMailMutations(), { wrapper });
    await act(() => hook.result.current.markRead.mutateAsync({ ids: ["m2"], read: true }));
    expect(calls).toEqual([{ domain: "mail", member: "markRead", args: [["m2"], true] }]);
    const seen = (key: readonly unknown[]) => client.getQueryData<MailMessage>(key)?.flags.seen;
    expect(seen(["mail", "message", "m2", "anne"])).toBe(true);
    expect(seen(other)).toBe(false);
    expect(client.getQueryData<MailMessage[]>(["mail", "thread", "t1", "anne"])?.map((m) => m.flags.seen)).toEqual([false, true]);
    expect(client.getQueryData<MailThreadPage>(list)?.items[0]).toMatchObject({ unreadCount: 1, flags: { seen: false } });
    expect(client.getQueryState(["mail", "message", "m2", "anne"])?.isInvalidated).toBe(false);
    expect(client.getQueryState(["mail", "thread", "t1", "anne"])?.isInvalidated).toBe(false);
    expect(client.getQueryState(list)?.isInvalidated).toBe(true);  // read again when next shown
    expect(client.getQueryState(["mail", "folders", "anne"])?.isInvalidated).toBe(true);  // the counts
  });

  it("opening a conversation asks its last message's body as soon as the conversation is in, once", async () => {
    const flags = { seen: true, flagged: false, answered: false, draft: false, hasAttachments: false };
    const message = (id: string): MailMessage => ({
      id, threadId: "t1", folderId: "INBOX", subject: "Objet", from: { name: "", email: "a@example.test" },
      to: [], cc: [], bcc: [], date: "2026-12-15T10:00:00.000Z", snippet: "", attachments: [], flags,
    });
    const { calls, client, wrapper } = setup({
      mail: { getThread: async () => ok([message("m1"), message("m2")]), getMessage: async (id: string) => ok(message(id)) },
    });
    const open = renderHook(() => usePrefetchMailThread(), { wrapper });
    act(() => open.result.current("t1"));
    // Before any reader asks for it: the click alone reaches the body.
    await waitFor(() => expect(client.getQueryData(["mail", "message", "m2", "anne"])).toBeDefined());
    const reader = renderHook(() => [useMailThread("t1"), useMailMessage("m2", true)] as const, { wrapper });
    await waitFor(() => expect(reader.result.current.every((q) => q.isSuccess)).toBe(true));
    expect(calls.filter((c) => c.member !== "completeThread").map((c) => [c.member, c.args[0]])).toEqual([["getThread", "t1"], ["getMessage", "m2"]]);
  });

  it("shows a conversation as listed at once, then with the older members the service finds", async () => {
    const flags = { seen: true, flagged: false, answered: false, draft: false, hasAttachments: false };
    const message = (id: string, seen = true): MailMessage => ({
      id, threadId: "t1", folderId: "INBOX", subject: "Objet", from: { name: "", email: "a@example.test" },
      to: [], cc: [], bcc: [], date: "2026-12-15T10:00:00.000Z", snippet: "", attachments: [], flags: { ...flags, seen },
    });
    let found: (messages: readonly MailMessage[]) => void = () => {};
    const { client, wrapper } = setup({
      mail: {
        getThread: async () => ok([message("m2", false), message("m3")]),
        completeThread: () => new Promise((resolve) => (found = (messages) => resolve(ok(messages)))),
        getMessage: async (id: string) => ok(message(id)),
      },
    });
    const reader = renderHook(() => useMailThread("t1"), { wrapper });
    await waitFor(() => expect(reader.result.current.data?.map((m) => m.id)).toEqual(["m2", "m3"]));
    // Marked read meanwhile: the marking stays on the members listed.
    client.setQueryData<readonly MailMessage[]>(["mail", "thread", "t1", "anne"], (old) => old?.map((m) => ({ ...m, flags: { ...m.flags, seen: true } })));
    act(() => found([message("m1"), message("m2", false), message("m3")]));
    await waitFor(() => expect(reader.result.current.data?.map((m) => [m.id, m.flags.seen])).toEqual([["m1", true], ["m2", true], ["m3", true]]));
  });

  it("a successful mail gesture invalidates every mail entry", async () => {
    const { client, wrapper } = setup({ mail: { move: async () => ok() } });
    client.setQueryData(["mail", "folders", "anne"], []);
    client.setQueryData(["cloud", "usage"], {});
    const hook = renderHook(() => useMailMutations(), { wrapper });
    await act(() => hook.result.current.move.mutateAsync({ ids: ["m1"], folderId: "Archive" }));
    expect(client.getQueryState(["mail", "folders", "anne"])?.isInvalidated).toBe(true);
    expect(client.getQueryState(["cloud", "usage"])?.isInvalidated).toBe(false);
  });
});
