import { describe, expect, it, vi } from "vitest";
import type { MailDraft, MailThreadPage, Result } from "@norvel/types";
import { NORVEL_DEFAULT_MAIL } from "../config";
import { folderIdOf, messageIdOf, threadIdOf } from "./ids";
import type { MailFolderDto, MailHeaderDto, MailWindowDto, NativeArgs } from "./native";
import { createImapMailService, probeImapAccount, type ImapMailDeps } from "./service";
import { DOVECOT_FOLDERS, argsOf, folder, header, recordedInvoke, windowRecord, type Handler } from "./test-support";

const account = { ...NORVEL_DEFAULT_MAIL, username: "alice@example.test" };

function value<T>(result: Result<T>): T {
  if (!result.ok) throw new Error(`échec inattendu : ${result.error.message}`);
  return result.value;
}

/** Windows per folder path; a folder missing from the map rejects like a vanished folder. */
function mailbox(windows: Readonly<Record<string, readonly MailHeaderDto[]>>, extra: Readonly<Record<string, Handler>> = {}) {
  const clock = { now: 1_000_000 };
  const recorded = recordedInvoke({
    mail_list_folders: () => DOVECOT_FOLDERS,
    mail_list_window: (args: NativeArgs) => {
      const found = windows[args.folder as string];
      if (!found) throw `dossier_introuvable: Le dossier « ${String(args.folder)} » n’existe pas.`;
      return windowRecord(found, args);
    },
    mail_set_flags: () => null,
    mail_move: () => null,
    mail_send: () => true,
    ...extra,
  });
  const make = (deps: Partial<ImapMailDeps> = {}) =>
    createImapMailService({ invoke: recorded.invoke, account, now: () => clock.now, ...deps });
  return { ...recorded, clock, service: make(), make };
}

/** A conversation of three messages in INBOX and a lone message, as the server lists them. */
const INBOX = [
  header({ uid: 11, date: "2026-03-01T09:00:00Z", messageId: "budget", subject: "Budget" }),
  header({ uid: 12, date: "2026-03-02T09:00:00Z", messageId: "budget-2", inReplyTo: "budget", subject: "RE: Budget", seen: false }),
  header({ uid: 13, date: "2026-03-03T09:00:00Z", messageId: "budget-3", references: ["budget", "budget-2"], subject: "RE: Budget" }),
  header({ uid: 14, date: "2026-03-02T12:00:00Z", messageId: "repas", subject: "Repas" }),
];
const BUDGET = threadIdOf("INBOX", "budget", 1);

const draft = (fields: Partial<MailDraft> = {}): MailDraft => ({
  to: [{ email: "bob@example.test", name: "Bob" }],
  cc: [],
  bcc: [{ email: "cachee@example.test" }],
  subject: "Bonjour",
  bodyText: "Texte",
  bodyHtml: "",
  attachmentIds: [],
  ...fields,
});

describe("native calls and their failures", () => {
  it("sends only the user name first, then the command's own arguments", async () => {
    const { service, calls } = mailbox({ INBOX });
    value(await service.listThreads({ folderId: "INBOX", search: "  budget  " }));
    expect(calls.map((c) => [c.command, Object.keys(c.args)])).toEqual([
      ["mail_list_folders", ["username"]],
      ["mail_list_window", ["username", "folder", "limit", "search"]],
    ]);
    expect(calls[1]!.args).toEqual({ username: "alice@example.test", folder: "INBOX", limit: 200, search: "budget" });
  });

  it.each([
    ["a coded text", "reseau: La connexion au serveur de messagerie a été perdue.", "network", "La connexion au serveur de messagerie a été perdue."],
    ["an Error", new Error("identifiants_refuses: Le serveur a refusé l’identifiant ou le mot de passe."), "unauthorized", "Le serveur a refusé l’identifiant ou le mot de passe."],
    ["a text without code", "Commande introuvable : mail_list_folders", "unknown", "Commande introuvable : mail_list_folders"],
  ])("turns a rejection with %s into its AppError", async (_, rejection, code, userMessage) => {
    const { service } = mailbox({}, { mail_list_folders: () => { throw rejection; } });
    const listed = await service.listFolders();
    expect(listed).toMatchObject({ ok: false, error: { code, userMessage } });
  });

  it("answers a connection test's record, and a rejected test as its error", async () => {
    const probe = { ok: false, folders: [], error: "secret_absent: Aucun mot de passe enregistré.", certificateError: false };
    const { invoke, calls } = recordedInvoke({ mail_test_connection: () => probe });
    expect(await probeImapAccount(invoke, account)).toEqual({ ok: true, value: probe });
    expect(calls).toEqual([{ command: "mail_test_connection", args: { username: "alice@example.test" } }]);
    const refused = recordedInvoke({ mail_test_connection: () => { throw "interne: La tâche de messagerie s’est interrompue : annulée"; } });
    expect(await probeImapAccount(refused.invoke, account)).toMatchObject({ ok: false, error: { code: "unknown" } });
    const worded = { ...probe, error: "protocole: Le serveur de messagerie a refusé la demande : \u202Efdp.exe\u0007" };
    const shown = recordedInvoke({ mail_test_connection: () => worded });
    expect(await probeImapAccount(shown.invoke, account)).toEqual({
      ok: true,
      value: { ...worded, error: "protocole: Le serveur de messagerie a refusé la demande : fdp.exe\\x07" },
    });
  });
});

describe("listing conversations", () => {
  it("scans the first eight folders except trash and spam, newest conversation first", async () => {
    const folders = [
      ...DOVECOT_FOLDERS,
      ...["A", "B", "C", "D", "E"].map((name) => folder(name)),
    ];
    const { service, calls } = mailbox(
      {
        INBOX,
        Sent: [header({ uid: 1, folder: "Sent", date: "2026-03-04T09:00:00Z", messageId: "envoye" })],
        Projets: [header({ uid: 2, folder: "Projets", date: "2026-03-03T09:00:00Z", messageId: "p", subject: "Projet" })],
        Drafts: [], A: [], B: [], C: [], D: [], E: [],
      },
      { mail_list_folders: () => folders },
    );
    const page = value(await service.listThreads({}));
    expect(argsOf(calls, "mail_list_window").map((a) => a.folder)).toEqual(["INBOX", "Sent", "Drafts", "A", "B", "C", "D", "E"]);
    expect(page.items.map((t) => [t.id, t.messageCount])).toEqual([
      ["Sent:t:1:envoye", 1],
      [BUDGET, 3],
      ["INBOX:t:1:repas", 1],
    ]);
    expect(page.total).toBe(3);
  });

  it("skips a failing folder in a scan, but answers the failure of a lone folder or of every folder", async () => {
    const { service } = mailbox({ INBOX });
    expect(value(await service.listThreads({})).items).toHaveLength(2);
    expect(await service.listThreads({ folderId: "Projets" })).toMatchObject({ ok: false, error: { code: "not_found", details: { imapCode: "dossier_introuvable" } } });
    const down = mailbox({}, { mail_list_window: () => { throw "reseau: Le serveur de messagerie ne répond pas."; } });
    expect(await down.service.listThreads({})).toMatchObject({ ok: false, error: { code: "network", userMessage: "Le serveur de messagerie ne répond pas." } });
  });

  it("refuses a folder that the list does not hold", async () => {
    const { service, calls } = mailbox({ INBOX });
    expect(await service.listThreads({ folderId: "Disparu" })).toMatchObject({
      ok: false,
      error: { code: "not_found", message: "Dossier introuvable : Disparu", userMessage: "Ce dossier n’existe plus sur le serveur.", details: { folderId: "Disparu" } },
    });
    expect(argsOf(calls, "mail_list_window")).toEqual([]);
  });

  it("applies what the server did not filter before grouping", async () => {
    const { service } = mailbox({ INBOX: [...INBOX, header({ uid: 15, date: "2026-03-05T00:00:00Z", messageId: "parti", seen: false, deleted: true })] });
    const unread = value(await service.listThreads({ folderId: "INBOX", unreadOnly: true }));
    // Only the unread reply passes: its conversation keeps the reply's own key and stays openable.
    expect(unread.items.map((t) => [t.subject, t.messageCount, t.unreadCount])).toEqual([["Budget", 1, 1]]);
    const opened = value(await service.getThread(unread.items[0]!.id));
    expect(opened.map((m) => m.id)).toEqual(["INBOX:11:1", "INBOX:12:1", "INBOX:13:1"]);
  });

  it("pages the conversations of one window, with a cursor tied to its query", async () => {
    const many = Array.from({ length: 75 }, (_, i) =>
      header({ uid: i + 1, date: `2026-02-${String(1 + (i % 28)).padStart(2, "0")}T${String(i % 24).padStart(2, "0")}:00:00Z`, messageId: `n${i + 1}`, subject: `Sujet ${i + 1}` }),
    );
    const { service, calls } = mailbox({ INBOX: many });
    const seen: string[] = [];
    const sizes: number[] = [];
    let cursor: string | null = null;
    do {
      const page: { items: readonly { id: string; lastMessageAt: string }[]; nextCursor: string | null } = value(
        await service.listThreads({ folderId: "INBOX", cursor }),
      );
      sizes.push(page.items.length);
      seen.push(...page.items.map((t) => t.id));
      cursor = page.nextCursor;
    } while (cursor !== null);
    expect(sizes).toEqual([30, 30, 15]);
    expect(new Set(seen).size).toBe(75);
    // One window fetched, reused for every page; each later page only asks whether the messages
    // it shows are still there.
    expect(argsOf(calls, "mail_list_window").map((a) => [a.limit, (a.known as number[] | undefined)?.length])).toEqual([
      [200, undefined],
      [0, 30],
      [0, 15],
    ]);
    expect(value(await service.listThreads({ folderId: "INBOX", limit: 500 })).items).toHaveLength(75);
    expect(value(await service.listThreads({ folderId: "INBOX", limit: 500 })).nextCursor).toBeNull();
    const big = mailbox({ INBOX: Array.from({ length: 150 }, (_, i) => header({ uid: i + 1, messageId: `g${i}`, subject: `G ${i}` })) });
    expect(value(await big.service.listThreads({ folderId: "INBOX", limit: 500 })).items).toHaveLength(100);
    // A cursor carried over to another query starts that query from its beginning.
    const first = value(await service.listThreads({ folderId: "INBOX" }));
    const foreign = value(await service.listThreads({ folderId: "INBOX", limit: 10, cursor: first.nextCursor }));
    expect(foreign.items[0]!.id).toBe(first.items[0]!.id);
  });

  it("reaches the oldest of 300 messages through the next windows, saying where the read part ends", async () => {
    // Newest UID first, as the server's windows come; one conversation straddles the two windows.
    const all = Array.from({ length: 300 }, (_, i) => {
      const uid = 300 - i;
      const day = new Date(Date.UTC(2026, 0, 1) + uid * 3_600_000).toISOString();
      return uid === 95 || uid === 105
        ? header({ uid, date: day, messageId: `pont-${uid}`, ...(uid === 105 ? { inReplyTo: "pont-95" } : {}), subject: "Pont" })
        : header({ uid, date: day, messageId: `m${uid}`, subject: `Sujet ${uid}` });
    });
    const { service, calls } = mailbox({}, {
      mail_list_window: (args: NativeArgs) => windowRecord(all, args),
    });
    const pages: { count: number; total?: number; older: boolean }[] = [];
    const seen = new Set<string>();
    let cursor: string | null = null;
    let oldest = "";
    do {
      const page: MailThreadPage = value(await service.listThreads({ folderId: "INBOX", limit: 100, cursor }));
      pages.push({ count: page.items.length, ...(page.total !== undefined ? { total: page.total } : {}), older: page.olderOnServer === true });
      for (const t of page.items) seen.add(t.id);
      if (page.items.length > 0) oldest = page.items[page.items.length - 1]!.lastMessageAt;
      cursor = page.nextCursor;
    } while (cursor !== null);
    // The first window gives 200 conversations; the second adds the last 99, one message joining
    // the conversation already listed.
    expect(pages).toEqual([
      { count: 100, older: false },
      // The second page read on to know whether an older conversation exists: the folder's end.
      { count: 100, total: 299, older: false },
      { count: 99, total: 299, older: false },
    ]);
    expect(seen.size).toBe(299);
    expect(oldest).toBe(all[299]!.date);
    // The second window is anchored below the first one's lowest UID, under its UIDVALIDITY.
    expect(argsOf(calls, "mail_list_window").map((a) => [a.limit, a.beforeUid, a.uidValidity])).toEqual([
      [200, undefined, undefined],
      [200, 101, 1],
      // The last page asks only whether its messages, read by the page before, are still there.
      [0, 1, 1],
    ]);
    // The conversation across the windows opens whole.
    const pont = value(await service.getThread(threadIdOf("INBOX", "pont-95", 1)));
    expect(pont.map((m) => m.id)).toEqual(["INBOX:95:1", "INBOX:105:1"]);
  });

  // The engine leaves out a message it cannot read (nested too deep, a structure it refuses, a
  // NO after some rows); the window then holds fewer rows than asked, and says so.
  it.each([
    ["the newest", [300]],
    ["one in the first window", [250]],
    ["the first window's oldest", [201]],
    ["one in a later window", [150]],
    ["the oldest", [1]],
    ["a whole window", Array.from({ length: 100 }, (_, i) => 200 - i)],
  ])("pages to the folder's first message when %s cannot be read, and counts it", async (_, unreadable) => {
    const all = Array.from({ length: 300 }, (_, i) => header({ uid: 300 - i, date: new Date(Date.UTC(2026, 0, 1) + (300 - i) * 60_000).toISOString(), messageId: `u${300 - i}` }));
    const { make } = mailbox({}, { mail_list_window: (args: NativeArgs) => windowRecord(all, args, { unreadable: new Set(unreadable) }) });
    const service = make({ windowSize: 100 });
    const seen = new Set<string>();
    let page: MailThreadPage = value(await service.listThreads({ folderId: "INBOX", limit: 40 }));
    for (let n = 0; ; n += 1) {
      expect(page.items.length, `page ${n}`).toBeGreaterThan(0);
      for (const t of page.items) seen.add(t.id);
      if (page.nextCursor === null || n > 20) break;
      page = value(await service.listThreads({ folderId: "INBOX", limit: 40, cursor: page.nextCursor }));
    }
    expect(page.nextCursor).toBeNull();
    expect(seen.size).toBe(300 - unreadable.length);
    expect(page.unreadable).toBe(unreadable.length);
    expect(page.total).toBe(300 - unreadable.length);
  });

  it.each([
    [undefined, 200],
    [50, 50],
    [0, 1],
    [1000, 200],
    [Number.NaN, 200],
  ])("asks windows of %s headers as %i", async (windowSize, limit) => {
    const { make, calls } = mailbox({ INBOX });
    value(await make(windowSize === undefined ? {} : { windowSize }).listThreads({ folderId: "INBOX" }));
    expect(argsOf(calls, "mail_list_window")[0]).toMatchObject({ limit });
  });
});

describe("caches", () => {
  it("reuses folders and windows for thirty seconds, per search, writes a marking into them and empties them after another change", async () => {
    const { service, calls, clock } = mailbox({ INBOX });
    const count = () => [argsOf(calls, "mail_list_folders").length, argsOf(calls, "mail_list_window").length];
    await service.listThreads({ folderId: "INBOX" });
    await service.listThreads({ folderId: "INBOX", unreadOnly: true });
    await service.getThread(BUDGET);
    expect(count()).toEqual([1, 1]);
    await service.listThreads({ folderId: "INBOX", search: "budget" });
    await service.listThreads({ folderId: "INBOX", search: " budget" });
    expect(count()).toEqual([1, 2]);
    clock.now += 29_999;
    await service.listThreads({ folderId: "INBOX" });
    expect(count()).toEqual([1, 2]);
    clock.now += 1;
    await service.listThreads({ folderId: "INBOX" });
    expect(count()).toEqual([2, 3]);
    // The marking is written into the cached window; the folders' counts and a search are read again.
    expect(value(await service.getThread(BUDGET)).map((m) => m.flags.seen)).toEqual([true, false, true]);
    value(await service.markRead(["INBOX:12:1"], true));
    await service.listThreads({ folderId: "INBOX" });
    expect(value(await service.getThread(BUDGET)).map((m) => m.flags.seen)).toEqual([true, true, true]);
    expect(count()).toEqual([3, 3]);
    await service.listThreads({ folderId: "INBOX", search: "budget" });
    expect(count()).toEqual([3, 4]);
    value(await service.send(draft()));
    await service.listFolders();
    await service.listThreads({ folderId: "INBOX" });
    expect(count()).toEqual([4, 5]);
  });

  it("keeps nothing from a failed load", async () => {
    let fail = true;
    const { service, calls } = mailbox({}, { mail_list_folders: () => { if (fail) throw "reseau: Coupure."; return DOVECOT_FOLDERS; } });
    expect((await service.listFolders()).ok).toBe(false);
    fail = false;
    expect(value(await service.listFolders())).toHaveLength(6);
    expect(argsOf(calls, "mail_list_folders")).toHaveLength(2);
  });

  it("shares a load already asked, and keeps one begun before a change out of the caches", async () => {
    const answers: ((headers: readonly MailHeaderDto[]) => void)[] = [];
    const { service, calls } = mailbox({}, {
      mail_list_window: (args) => new Promise<MailWindowDto>((resolve) => answers.push((headers) => resolve(windowRecord(headers, args)))),
    });
    const list = service.listThreads({ folderId: "INBOX" });
    const thread = service.getThread(BUDGET);
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 10));
    expect(argsOf(calls, "mail_list_window")).toHaveLength(1);
    answers[0]!(INBOX);
    expect(value(await list).items).toHaveLength(2);
    expect(value(await thread)).toHaveLength(3);

    // A window asked, then a change: the answer, older than the change, serves its caller only.
    const stale = service.listThreads({ folderId: "INBOX", search: "budget" });
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    value(await service.markRead(["INBOX:12:1"], true));
    const fresh = service.listThreads({ folderId: "INBOX", search: "budget" });
    await vi.waitFor(() => expect(answers).toHaveLength(3));
    answers[2]!(INBOX.map((h) => ({ ...h, seen: true })));
    expect(value(await fresh).items.every((t) => t.unreadCount === 0)).toBe(true);
    answers[1]!(INBOX);
    expect(value(await stale).items.some((t) => t.unreadCount > 0)).toBe(true);
    const later = value(await service.listThreads({ folderId: "INBOX", search: "budget" }));
    expect(later.items.every((t) => t.unreadCount === 0)).toBe(true);
    expect(argsOf(calls, "mail_list_window")).toHaveLength(3);
  });
});

describe("reading", () => {
  it("opens a conversation oldest first, without the messages marked for deletion", async () => {
    const { service } = mailbox({ INBOX: [...INBOX, header({ uid: 20, date: "2026-03-04T00:00:00Z", messageId: "budget-4", inReplyTo: "budget-3", deleted: true })] });
    const messages = value(await service.getThread(BUDGET));
    expect(messages.map((m) => [m.id, m.threadId, m.flags.seen])).toEqual([
      ["INBOX:11:1", BUDGET, true],
      ["INBOX:12:1", BUDGET, false],
      ["INBOX:13:1", BUDGET, true],
    ]);
  });

  it.each([
    ["an unreadable id", "INBOX:12", { code: "validation", message: "Identifiant de message illisible : INBOX:12", userMessage: "Ce message ne peut pas être ouvert. Actualisez la liste.", details: { id: "INBOX:12" } }],
    ["a conversation gone", threadIdOf("INBOX", "ailleurs", 1), { code: "not_found", userMessage: "Cette conversation n’est plus dans ce dossier.", details: { threadId: "INBOX:t:1:ailleurs" } }],
  ])("refuses %s", async (_, id, error) => {
    const { service } = mailbox({ INBOX });
    expect(await service.getThread(id)).toMatchObject({ ok: false, error });
  });

  it("gives a whole message the id of its conversation, deleted messages included in the grouping", async () => {
    const window = [
      header({ uid: 30, folder: "Projets", date: "2026-03-01T00:00:00Z", messageId: "racine", deleted: true, subject: "Départ" }),
      header({ uid: 31, folder: "Projets", date: "2026-03-02T00:00:00Z", messageId: "suite", inReplyTo: "racine", subject: "RE: Départ" }),
    ];
    const body = { header: window[1]!, text: "Bonjour", html: "<p>Bonjour</p>", attachments: [] };
    const { service, calls } = mailbox({ Projets: window }, { mail_fetch_message: () => body });
    const message = value(await service.getMessage(messageIdOf("Projets", 31, 1)));
    expect(message).toMatchObject({ id: "Projets:31:1", threadId: threadIdOf("Projets", "racine", 1), body: { text: "Bonjour", html: "<p>Bonjour</p>" } });
    expect(argsOf(calls, "mail_fetch_message")).toEqual([{ username: "alice@example.test", folder: "Projets", uidValidity: 1, uid: 31 }]);

    const alone = mailbox({}, { mail_fetch_message: () => body });
    expect(value(await alone.service.getMessage("Projets:31:1")).threadId).toBe(threadIdOf("Projets", "suite", 1));
    const gone = mailbox({}, { mail_fetch_message: () => { throw "dossier_introuvable: Ce dossier n’existe plus."; } });
    expect(await gone.service.getMessage("Projets:31:1")).toMatchObject({ ok: false, error: { code: "not_found" } });
  });

  it("reads the window anew after a folder was found rebuilt since it was listed", async () => {
    const rebuilt = "dossier_introuvable: Le dossier « INBOX » a changé sur le serveur depuis l’affichage de sa liste : rien n’a été fait. Actualisez la liste.";
    const { service, calls } = mailbox({ INBOX }, { mail_fetch_message: () => { throw rebuilt; } });
    value(await service.listThreads({ folderId: "INBOX" }));
    expect(await service.getMessage("INBOX:14:1")).toMatchObject({
      ok: false,
      error: { code: "not_found", userMessage: rebuilt.slice("dossier_introuvable: ".length) },
    });
    const before = argsOf(calls, "mail_list_window").length;
    value(await service.listThreads({ folderId: "INBOX" }));
    expect(argsOf(calls, "mail_list_window").length).toBe(before + 1);
  });

  it("rebuilds attachment bytes above 127 exactly and answers saved paths as they come", async () => {
    const bytes = Uint8Array.from({ length: 256 }, (_, i) => i);
    const content = Buffer.from(bytes).toString("base64");
    let saved: string | null = "/home/alice/reçu.pdf";
    const { service, calls } = mailbox({}, {
      mail_fetch_attachment: () => ({ filename: "reçu.pdf", mimeType: "application/pdf", content }),
      mail_save_attachment: () => saved,
    });
    const blob = value(await service.downloadAttachment("INBOX:5:1", "2"));
    expect(blob.type).toBe("application/pdf");
    expect(new Uint8Array(await blob.arrayBuffer())).toEqual(bytes);
    expect(value(await service.saveAttachment("INBOX:5:1", "1.2"))).toBe("/home/alice/reçu.pdf");
    saved = null;
    expect(value(await service.saveAttachment("INBOX:5:1", "1.2"))).toBeNull();
    expect(calls.map((c) => [c.command, c.args.folder, c.args.uid, c.args.attachmentId])).toEqual([
      ["mail_fetch_attachment", "INBOX", 5, "2"],
      ["mail_save_attachment", "INBOX", 5, "1.2"],
      ["mail_save_attachment", "INBOX", 5, "1.2"],
    ]);
    const broken = mailbox({}, { mail_fetch_attachment: () => ({ filename: "x", mimeType: "text/plain", content: "%%%" }) });
    expect(await broken.service.downloadAttachment("INBOX:5:1", "2")).toMatchObject({ ok: false, error: { code: "unknown" } });
  });
});

describe("flags, moves and deletion on messages and conversations", () => {
  it("expands a conversation to every one of its messages, grouped by folder in order of first appearance", async () => {
    const { service, calls } = mailbox({ INBOX });
    value(await service.markRead(["Projets:7:1", BUDGET, "INBOX:14:1", "INBOX:12:1", "Projets:3:1"], true));
    expect(argsOf(calls, "mail_set_flags")).toEqual([
      { username: "alice@example.test", folder: "Projets", uidValidity: 1, uids: [7, 3], flag: "seen", value: true },
      { username: "alice@example.test", folder: "INBOX", uidValidity: 1, uids: [11, 12, 13, 14], flag: "seen", value: true },
    ]);
    value(await service.setFlag([BUDGET], false));
    expect(argsOf(calls, "mail_set_flags")[2]).toMatchObject({ folder: "INBOX", uids: [11, 12, 13], flag: "flagged", value: false });
  });

  it.each([
    ["markRead", (s: ReturnType<typeof createImapMailService>, ids: string[]) => s.markRead(ids, true)],
    ["setFlag", (s: ReturnType<typeof createImapMailService>, ids: string[]) => s.setFlag(ids, true)],
    ["move", (s: ReturnType<typeof createImapMailService>, ids: string[]) => s.move(ids, "Projets")],
    ["delete", (s: ReturnType<typeof createImapMailService>, ids: string[]) => s.delete(ids)],
  ] as const)("%s: nothing for no id, a refusal before any change for an unreadable or vanished one", async (_, act) => {
    const { service, calls } = mailbox({ INBOX });
    expect(await act(service, [])).toEqual({ ok: true, value: undefined });
    expect(calls).toEqual([]);
    expect(await act(service, ["INBOX:11:1", "n’importe quoi"])).toMatchObject({ ok: false, error: { code: "validation", details: { id: "n’importe quoi" } } });
    expect(await act(service, ["INBOX:11:1", threadIdOf("INBOX", "ailleurs", 1)])).toMatchObject({ ok: false, error: { code: "not_found" } });
    expect(calls.filter((c) => c.command === "mail_set_flags" || c.command === "mail_move")).toEqual([]);
  });

  it("stops at the first failing folder and still forgets what it had cached", async () => {
    const { service, calls } = mailbox({ INBOX }, {
      mail_set_flags: (args) => {
        if (args.folder === "Sent") throw "protocole: Le serveur a refusé le marquage des messages.";
        return null;
      },
    });
    await service.listThreads({ folderId: "INBOX" });
    const result = await service.markRead(["INBOX:11:1", "Sent:4:1", "Projets:2:1"], false);
    expect(result).toMatchObject({ ok: false, error: { code: "upstream_unavailable", userMessage: "Le serveur a refusé le marquage des messages." } });
    expect(argsOf(calls, "mail_set_flags").map((a) => a.folder)).toEqual(["INBOX", "Sent"]);
    await service.listThreads({ folderId: "INBOX" });
    expect(argsOf(calls, "mail_list_window")).toHaveLength(2);
  });

  it("moves from every other folder to the target, leaving those already there", async () => {
    const { service, calls } = mailbox({ INBOX });
    value(await service.move([BUDGET, "Projets:2:1", "Sent:9:1"], "Projets"));
    expect(argsOf(calls, "mail_move")).toEqual([
      { username: "alice@example.test", folder: "INBOX", uidValidity: 1, uids: [11, 12, 13], target: "Projets" },
      { username: "alice@example.test", folder: "Sent", uidValidity: 1, uids: [9], target: "Projets" },
    ]);
    expect(await service.move(["INBOX:11:1"], "Nulle%20part")).toMatchObject({ ok: false, error: { code: "not_found", details: { folderId: "Nulle%20part" } } });
  });

  it("deletes by moving to the trash, and marks deleted what is already there", async () => {
    const { service, calls } = mailbox({ INBOX });
    value(await service.delete(["Trash:4:1", BUDGET, "Trash:5:1"]));
    expect(calls.filter((c) => c.command === "mail_set_flags" || c.command === "mail_move").map((c) => [c.command, c.args])).toEqual([
      ["mail_set_flags", { username: "alice@example.test", folder: "Trash", uidValidity: 1, uids: [4, 5], flag: "deleted", value: true }],
      ["mail_move", { username: "alice@example.test", folder: "INBOX", uidValidity: 1, uids: [11, 12, 13], target: "Trash" }],
    ]);
    const bare = mailbox({ INBOX }, { mail_list_folders: () => [folder("INBOX")] });
    expect(await bare.service.delete(["INBOX:11:1"])).toMatchObject({
      ok: false,
      error: {
        code: "not_found",
        message: "Aucun dossier de corbeille sur ce serveur",
        userMessage: "Votre serveur de messagerie n’a pas de corbeille. Déplacez le message vers un dossier de votre choix.",
      },
    });
  });
});

describe("sending and drafts", () => {
  it("sends recipients, body and attachment paths, with the Sent folder for the copy", async () => {
    const { service, calls } = mailbox({});
    value(await service.send(draft({ attachments: [{ name: "a.pdf", path: "/home/alice/a.pdf", size: 3 }] })));
    expect(argsOf(calls, "mail_send")).toEqual([
      {
        username: "alice@example.test",
        to: [{ email: "bob@example.test", name: "Bob" }],
        cc: [],
        bcc: [{ email: "cachee@example.test", name: null }],
        subject: "Bonjour",
        bodyText: "Texte",
        attachments: ["/home/alice/a.pdf"],
        sentFolder: "Sent",
      },
    ]);
  });

  // The folder lists of Cyrus (both hierarchy settings) and Courier as mail_list_folders gives them.
  const dot = { delimiter: "." };
  const own = (path: string, attributes: string[], fields: Partial<MailFolderDto> = {}) =>
    folder(path, { attributes, ...fields });
  const theirs = (path: string, attributes: string[], fields: Partial<MailFolderDto> = {}) =>
    folder(path, { attributes, personal: false, ...fields });
  it.each([
    {
      server: "Cyrus with “.”",
      folders: [
        own("INBOX", ["\\HasChildren"], dot),
        own("INBOX.Sent", ["\\HasNoChildren"], dot),
        own("INBOX.Sent Messages", ["\\HasNoChildren", "\\Sent"], dot),
        own("INBOX.Trash", ["\\HasNoChildren"], dot),
        own("INBOX.Deleted Messages", ["\\HasNoChildren", "\\Trash"], dot),
        theirs("user.bob", ["\\HasChildren"], dot),
        theirs("user.bob.Sent", ["\\HasNoChildren", "\\Sent"], dot),
        theirs("user.bob.Trash", ["\\HasNoChildren"], dot),
        theirs("Corbeille", ["\\HasNoChildren"], dot),
      ],
      sent: "INBOX.Sent Messages",
      trash: "INBOX.Deleted Messages",
    },
    {
      server: "Cyrus with “/”",
      folders: [
        own("INBOX", ["\\HasNoChildren"]),
        own("Sent", ["\\HasNoChildren"]),
        own("Sent Messages", ["\\HasNoChildren", "\\Sent"]),
        own("Trash", ["\\HasNoChildren", "\\Trash"]),
        theirs("Other Users", ["\\Noselect", "\\HasChildren"], { selectable: false }),
        theirs("Other Users/bob", ["\\HasChildren"]),
        theirs("Other Users/bob/Sent", ["\\HasNoChildren", "\\Sent"]),
        theirs("Shared Folders/Trash", ["\\HasNoChildren"]),
      ],
      sent: "Sent Messages",
      trash: "Trash",
    },
    {
      server: "Courier",
      folders: [
        own("INBOX", ["\\Unmarked", "\\HasChildren"], dot),
        own("INBOX.Sent", ["\\HasNoChildren"], dot),
        own("INBOX.Trash", ["\\HasNoChildren"], dot),
        own("inbox.Drafts", ["\\HasNoChildren"], dot),
        theirs("shared.equipe.Trash", ["\\HasNoChildren"], dot),
        theirs("#shared", ["\\Noselect", "\\HasChildren"], { ...dot, selectable: false }),
      ],
      sent: "INBOX.Sent",
      trash: "INBOX.Trash",
    },
    {
      server: "only another user’s special folders",
      folders: [own("INBOX", []), theirs("Other Users/bob/Sent", ["\\Sent"]), theirs("Other Users/bob/Trash", ["\\Trash"])],
      sent: null,
      trash: null,
    },
  ])("takes the marked folder of the user’s own for the Sent copy and the trash: $server", async ({ folders, sent, trash }) => {
    const { service, calls } = mailbox({ INBOX }, { mail_list_folders: () => folders });
    value(await service.send(draft()));
    expect(argsOf(calls, "mail_send")[0]).toMatchObject({ sentFolder: sent });
    const deleted = await service.delete(["INBOX:11:1"]);
    if (trash === null) {
      expect(deleted).toMatchObject({ ok: false, error: { code: "not_found" } });
    } else {
      value(deleted);
      expect(argsOf(calls, "mail_move")).toEqual([{ username: "alice@example.test", folder: "INBOX", uidValidity: 1, uids: [11], target: trash }]);
    }
    // What is not the chosen one, or not the user's, is listed under its own name.
    const listed = value(await service.listFolders());
    for (const f of listed) {
      const record = folders.find((r) => r.path === f.remotePath);
      if (record?.personal === false || (f.kind !== "inbox" && f.remotePath !== sent && f.remotePath !== trash && f.kind !== "drafts"))
        expect(f.kind, f.remotePath).toBe("custom");
    }
  });

  it("threads a reply under the message answered, from the cached window or fetched", async () => {
    const chain = Array.from({ length: 25 }, (_, i) => `ancien-${i}@example.test`);
    const window = [
      header({ uid: 21, messageId: "origine@example.test", references: ["racine@example.test", "<milieu@example.test>"] }),
      header({ uid: 22, messageId: "seul@example.test", inReplyTo: "parent@example.test" }),
      header({ uid: 23, messageId: null, references: ["racine@example.test", "pas un identifiant", "x\r\ny@example.test"] }),
      header({ uid: 24, messageId: "long@example.test", references: chain }),
    ];
    const fetched = header({ uid: 99, messageId: "hors-fenetre@example.test" });
    const { service, calls } = mailbox({ INBOX: window }, { mail_fetch_message: () => ({ header: fetched }) });
    const sentWith = async (uid: number) => {
      value(await service.send(draft({ inReplyToId: messageIdOf("INBOX", uid, 1) })));
      const args = argsOf(calls, "mail_send").at(-1)!;
      return { inReplyTo: args.inReplyTo, references: args.references };
    };
    expect(await sentWith(21)).toEqual({
      inReplyTo: "origine@example.test",
      references: ["racine@example.test", "milieu@example.test", "origine@example.test"],
    });
    expect(await sentWith(22)).toEqual({ inReplyTo: "seul@example.test", references: ["parent@example.test", "seul@example.test"] });
    // Without a usable Message-ID the reply still joins the conversation through what it referenced.
    expect(await sentWith(23)).toEqual({ inReplyTo: null, references: ["racine@example.test"] });
    // A long chain keeps its first message and the latest ones.
    const long = await sentWith(24);
    expect(long.references).toEqual(["ancien-0@example.test", ...chain.slice(-18), "long@example.test"]);
    expect(await sentWith(99)).toEqual({ inReplyTo: "hors-fenetre@example.test", references: ["hors-fenetre@example.test"] });
    expect(argsOf(calls, "mail_fetch_message")).toEqual([{ username: "alice@example.test", folder: "INBOX", uidValidity: 1, uid: 99 }]);

    // A new message carries neither key: the command's older form.
    value(await service.send(draft()));
    expect(Object.keys(argsOf(calls, "mail_send").at(-1)!)).not.toContain("inReplyTo");
  });

  it("still sends a reply whose original cannot be read, outside its conversation", async () => {
    const { service, calls } = mailbox({}, { mail_fetch_message: () => { throw "reseau: Coupure."; } });
    value(await service.send(draft({ inReplyToId: messageIdOf("INBOX", 5, 1) })));
    expect(Object.keys(argsOf(calls, "mail_send")[0]!)).not.toContain("references");
  });

  it("still sends without a Sent copy when the folders cannot be read", async () => {
    const { service, calls } = mailbox({}, { mail_list_folders: () => { throw "reseau: Coupure."; } });
    value(await service.send(draft()));
    expect(argsOf(calls, "mail_send")[0]).toMatchObject({ sentFolder: null, attachments: [] });
  });

  it("refuses a message without recipient, answers a refused send and never saves drafts", async () => {
    const { service, calls } = mailbox({}, { mail_send: () => { throw "requete_invalide: L’adresse « bob@ » n’est pas valide."; } });
    expect(await service.send(draft({ to: [], bcc: [] }))).toMatchObject({
      ok: false,
      error: { code: "validation", message: "Aucun destinataire", userMessage: "Indiquez au moins un destinataire." },
    });
    expect(calls).toEqual([]);
    expect(await service.send(draft())).toMatchObject({ ok: false, error: { code: "validation", userMessage: "L’adresse « bob@ » n’est pas valide." } });
    expect(await service.saveDraft(draft())).toMatchObject({
      ok: false,
      error: {
        code: "not_implemented",
        message: "L’enregistrement d’un brouillon n’est pas implémenté sur ce connecteur",
        userMessage: "Les brouillons ne sont pas encore enregistrés sur le serveur. Votre texte reste dans la fenêtre de rédaction.",
      },
    });
  });
});

describe("folders", () => {
  it("lists the mailbox's folders in their order with French names", async () => {
    const { service } = mailbox({});
    expect(value(await service.listFolders()).map((f) => [f.id, f.name])).toEqual([
      [folderIdOf("INBOX"), "Boîte de réception"],
      ["Sent", "Envoyés"],
      ["Drafts", "Brouillons"],
      ["Trash", "Corbeille"],
      ["Junk", "Indésirables"],
      ["Projets", "Projets"],
    ]);
  });
});

describe("paging across windows while the folder changes", () => {
  // 359 messages in 40 conversations, UIDs out of date order (late and early dates among them),
  // read in windows of 100 and pages of 7 conversations.
  const CHANGED =
    "dossier_introuvable: Le dossier « INBOX » a changé sur le serveur depuis l’affichage de sa liste : rien n’a été fait. Actualisez la liste.";
  function server() {
    let validity = 41;
    let all: MailHeaderDto[] = [];
    for (let uid = 1; uid <= 359; uid += 1) {
      const conversation = (uid * 7) % 40;
      const index = Math.floor(uid / 40);
      // Mostly in arrival order, with one message in nine dated far from its UID.
      const hours = uid % 9 === 4 ? ((uid * 37) % 400) : uid;
      all.push(
        header({
          uid,
          uidValidity: validity,
          date: new Date(Date.UTC(2026, 0, 1) + hours * 3_600_000).toISOString(),
          messageId: `c${conversation}-${index}@example.test`,
          references: index === 0 ? [] : [`c${conversation}-0@example.test`],
          subject: `Sujet ${conversation}`,
        }),
      );
    }
    const state = {
      get all() {
        return all;
      },
      arrive(conversation: number) {
        const uid = Math.max(...all.map((h) => h.uid)) + 1;
        all.push(header({ uid, uidValidity: validity, date: "2027-01-01T00:00:00Z", messageId: `arrivee-${uid}@example.test`, references: [`c${conversation}-0@example.test`] }));
      },
      expunge(uids: readonly number[]) {
        all = all.filter((h) => !uids.includes(h.uid));
      },
      recreate() {
        validity += 1;
        all = all.map((h, i) => ({ ...h, uid: i + 1, uidValidity: validity }));
      },
    };
    const recorded = recordedInvoke({
      mail_list_folders: () => DOVECOT_FOLDERS,
      mail_list_window: (args: NativeArgs) => {
        if (args.uidValidity !== undefined && args.uidValidity !== validity) throw CHANGED;
        return windowRecord(all, args, { searched: true });
      },
    });
    const service = createImapMailService({ invoke: recorded.invoke, account, windowSize: 100 });
    return { state, service, calls: recorded.calls };
  }

  const conversationOf = (h: MailHeaderDto) => (h.messageId ?? "").replace(/-.*$/, "");

  it.each([
    ["nothing changes", () => {}],
    ["a message arrives in a conversation not shown yet", (s: ReturnType<typeof server>["state"]) => s.arrive(3)],
    ["a message arrives in a conversation already shown", (s: ReturnType<typeof server>["state"]) => s.arrive(39)],
    ["another client expunges messages", (s: ReturnType<typeof server>["state"]) => s.expunge([359, 358, 200, 101, 5])],
  ])("lists each conversation once and reaches every message when %s", async (_, between) => {
    const { state, service } = server();
    const before = new Map(state.all.map((h) => [h.uid, conversationOf(h)]));
    const listed: string[] = [];
    const reached = new Set<number>();
    let cursor: string | null = null;
    let pages = 0;
    do {
      const page: MailThreadPage = value(await service.listThreads({ folderId: "INBOX", limit: 7, cursor }));
      for (const thread of page.items) {
        // As the reader opens it: the members listed, then those found below the windows read.
        const messages = value(await service.completeThread!(thread.id));
        const labels = new Set(messages.map((m) => before.get(Number(m.id.split(":")[1])) ?? "arrivée"));
        listed.push(...labels);
        for (const m of messages) reached.add(Number(m.id.split(":")[1]));
      }
      if (pages === 0) between(state);
      pages += 1;
      cursor = page.nextCursor;
    } while (cursor !== null && pages < 100);
    expect(cursor).toBeNull();
    // Every conversation once, and every message present at the first page and still on the
    // server in one of them.
    expect([...listed].filter((l) => l !== "arrivée").sort()).toEqual([...new Set(before.values())].sort());
    const kept = new Set(state.all.map((h) => h.uid));
    for (const uid of before.keys()) if (kept.has(uid)) expect(reached.has(uid), `UID ${uid}`).toBe(true);
  });

  it("refuses the next page of a folder recreated between pages, and lists it anew from the first page", async () => {
    const { state, service, calls } = server();
    let page: MailThreadPage = value(await service.listThreads({ folderId: "INBOX", limit: 7 }));
    const shown = page.items[0]!;
    // Past the first window: every later page asks the server, under the listing's UIDVALIDITY.
    for (let i = 0; i < 16; i += 1) page = value(await service.listThreads({ folderId: "INBOX", limit: 7, cursor: page.nextCursor }));
    state.recreate();
    const next = await service.listThreads({ folderId: "INBOX", limit: 7, cursor: page.nextCursor });
    expect(next).toMatchObject({ ok: false, error: { code: "not_found" } });
    // Nothing listed before the change can be acted on: its UIDs may name other messages now.
    const flagged = await service.setFlag([shown.id], true);
    expect(flagged).toMatchObject({ ok: false, error: { code: "not_found" } });
    expect(argsOf(calls, "mail_set_flags")).toEqual([]);
    const fresh = value(await service.listThreads({ folderId: "INBOX", limit: 7 }));
    expect(fresh.items[0]!.id).toMatch(/^INBOX:t:42:/);
  });
});

describe("after a move", () => {
  it("leaves the moved conversation out of the source and lists the target anew, with it", async () => {
    const server: Record<string, MailHeaderDto[]> = {
      INBOX: [...INBOX],
      Trash: [header({ uid: 4, folder: "Trash", messageId: "vieux", subject: "Vieux" })],
    };
    const { service, calls } = mailbox(server);
    const subjects = async (folderId: string) => value(await service.listThreads({ folderId })).items.map((t) => t.subject);
    expect(await subjects("Trash")).toEqual(["Vieux"]);
    expect(await subjects("INBOX")).toEqual(["Budget", "Repas"]);
    value(await service.delete([BUDGET]));
    // The server now holds them in the trash; the source needs no new read to leave them out.
    server.Trash = [...server.Trash!, ...INBOX.slice(0, 3).map((h, i) => ({ ...h, uid: 5 + i, folder: "Trash" }))];
    server.INBOX = INBOX.slice(3);
    const before = argsOf(calls, "mail_list_window").length;
    expect(await subjects("INBOX")).toEqual(["Repas"]);
    expect(argsOf(calls, "mail_list_window").length).toBe(before);
    expect(await subjects("Trash")).toEqual(["Budget", "Vieux"]);
  });
});
