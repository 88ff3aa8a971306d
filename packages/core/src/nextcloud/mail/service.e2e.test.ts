// The mail service end to end: its calls go, as the same JSON the page sends, to the program's
// real mail command bodies (mail_service_driver), against the private Dovecot and SMTP servers.
// Run by ctest (mail.service.e2e), which starts the servers and gives the driver's path; a plain
// vitest run skips it.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { MailFolder, MailThread, MailThreadPage, Result } from "@norvel/types";
import type { MailService } from "../../ports/mail";
import { NORVEL_DEFAULT_MAIL } from "../config";
import { threadIdOf } from "./ids";
import type { MailHeaderDto, MailWindowDto, NativeInvoke } from "./native";
import { createMailSearchProvider } from "../../search/providers";
import { createImapMailService, probeImapAccount } from "./service";
import { startJsonLinesDriver } from "../../../../../tests/servers/json-lines-driver";

const DRIVER = process.env.NORVEL_MAIL_SERVICE_DRIVER;
const ENABLED = Boolean(DRIVER && process.env.NORVEL_MAIL_TEST_ENV);
if (!ENABLED) console.info("service.e2e: sauté sans NORVEL_MAIL_SERVICE_DRIVER ni serveurs (ctest -R mail.service.e2e le lance)");

interface Driver {
  readonly invoke: NativeInvoke;
  drop(paths: readonly string[]): Promise<unknown>;
  stop(): Promise<void>;
}

/** Rejections carry the command's error text, as the shell's channel gives it to the page. */
async function startDriver(path: string): Promise<Driver> {
  const driver = await startJsonLinesDriver([path]);
  return { invoke: driver.invoke, drop: (paths) => driver.send({ drop: paths }), stop: driver.stop };
}

const ALICE = { ...NORVEL_DEFAULT_MAIL, username: "alice@example.test" };
const token = `e2e${Date.now().toString(36)}${Math.random().toString(36).slice(2, 8)}`;

function value<T>(result: Result<T>): T {
  if (!result.ok) throw new Error(`échec inattendu : ${result.error.message}`);
  return result.value;
}

// Each case walks a whole exchange through two servers: room for a loaded two-core machine.
describe.skipIf(!ENABLED)("mail service through the real mail commands", { timeout: 120_000 }, () => {
  let driver: Driver;
  let scratch: string;
  let alice: MailService;
  let folders: Map<string, MailFolder>;

  const fresh = (username = ALICE.username) =>
    createImapMailService({ invoke: driver.invoke, account: { ...ALICE, username }, cacheTtlMs: 0 });

  /** The conversations holding the token in one folder, once the server shows `count` messages. */
  async function threadsIn(kind: string, count: number, query: object = {}): Promise<MailThread[]> {
    const folderId = folders.get(kind)!.id;
    // Delivery through the relay takes its time when the machine is busy.
    const deadline = Date.now() + 60_000;
    for (;;) {
      const page = value(await fresh().listThreads({ folderId, search: token, ...query }));
      const total = page.items.reduce((n, t) => n + t.messageCount, 0);
      if (total === count || Date.now() > deadline) return [...page.items];
      await new Promise((r) => setTimeout(r, 200));
    }
  }

  beforeAll(async () => {
    driver = await startDriver(DRIVER!);
    scratch = mkdtempSync(join(tmpdir(), "norvel-mail-e2e-"));
    alice = createImapMailService({ invoke: driver.invoke, account: ALICE });
    folders = new Map(value(await alice.listFolders()).map((f) => [f.kind, f]));
  });

  afterAll(async () => {
    await driver?.stop();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  it("lists folders in their order with French names, modified UTF-7 decoded and no \\Noselect level", async () => {
    const dossiers = value(await fresh("dossiers@example.test").listFolders());
    expect(dossiers.map((f) => [f.name, f.kind, f.parentId, f.fullName])).toEqual([
      ["Boîte de réception", "inbox", null, undefined],
      ["Envoyés", "sent", null, undefined],
      ["Brouillons", "drafts", null, undefined],
      ["Archives", "archive", null, undefined],
      ["Corbeille", "trash", null, undefined],
      // Under a level that holds no message: named by both for the folder pane.
      ["Enfant", "custom", null, "Parent/Enfant"],
      ["Été", "custom", null, undefined],
      ['Projets "X"', "custom", null, undefined],
    ]);
    expect(dossiers.find((f) => f.kind === "archive")).toMatchObject({ totalCount: 3, unreadCount: 2 });
    const probe = value(await probeImapAccount(driver.invoke, ALICE));
    expect(probe).toMatchObject({ ok: true, error: null, certificateError: false });
    expect(probe.folders).toContain("INBOX");
  });

  it("lives a conversation through: sent, grouped, read, flagged, moved, deleted, purged", async () => {
    const bytes = Uint8Array.from({ length: 1024 }, (_, i) => i % 256);
    const file = join(scratch, "relevé.bin");
    writeFileSync(file, bytes);
    await driver.drop([file]);
    const to = [{ email: "alice@example.test", name: "Alice Martin" }];
    const base = { cc: [], bcc: [], bodyHtml: "", attachmentIds: [] };
    value(
      await alice.send({
        ...base,
        to,
        cc: [{ email: "bob@example.test" }],
        subject: `Budget ${token}`,
        bodyText: "Bonjour,\nvoici le budget.\n-- \nAlice",
        attachments: [{ name: "relevé.bin", path: file, size: bytes.length }],
      }),
    );
    value(await alice.send({ ...base, to, subject: `RE: Budget ${token}`, bodyText: "> Bonjour\nMerci, bien reçu." }));

    const [thread, ...others] = await threadsIn("inbox", 2);
    expect(others).toEqual([]);
    expect(thread).toMatchObject({
      subject: `Budget ${token}`,
      messageCount: 2,
      unreadCount: 2,
      snippet: "Merci, bien reçu.",
      flags: { seen: false, flagged: false, hasAttachments: true },
    });
    // Copy recipients are no participants.
    expect(thread!.participants).toEqual([{ email: "alice@example.test" }]);

    // Both Sent copies make the same conversation in their own folder.
    const scan = value(await fresh().listThreads({ search: token }));
    expect(scan.items.map((t) => [t.folderId, t.messageCount]).sort()).toEqual([
      [folders.get("inbox")!.id, 2],
      [folders.get("sent")!.id, 2],
    ]);

    const messages = value(await alice.getThread(thread!.id));
    expect(messages.map((m) => m.subject)).toEqual([`Budget ${token}`, `RE: Budget ${token}`]);
    const first = value(await alice.getMessage(messages[0]!.id));
    expect(first.threadId).toBe(thread!.id);
    expect(first.body?.text).toContain("voici le budget.");
    expect(first.cc).toEqual([{ email: "bob@example.test" }]);
    const attachment = first.attachments.find((a) => a.filename === "relevé.bin");
    expect(attachment).toBeDefined();
    const blob = value(await alice.downloadAttachment(first.id, attachment!.id));
    expect(new Uint8Array(await blob.arrayBuffer())).toEqual(bytes);

    value(await alice.markRead([thread!.id], true));
    expect(await threadsIn("inbox", 0, { unreadOnly: true })).toEqual([]);
    value(await alice.setFlag([thread!.id], true));
    const [flagged] = await threadsIn("inbox", 2, { flaggedOnly: true });
    expect(flagged).toMatchObject({ unreadCount: 0, flags: { seen: true, flagged: true } });

    value(await alice.move([thread!.id], folders.get("drafts")!.id));
    expect(await threadsIn("inbox", 0)).toEqual([]);
    const [moved] = await threadsIn("drafts", 2);
    expect(moved).toMatchObject({ messageCount: 2, flags: { flagged: true } });

    value(await alice.delete([moved!.id]));
    expect(await threadsIn("drafts", 0)).toEqual([]);
    const [trashed] = await threadsIn("trash", 2);
    value(await alice.delete([trashed!.id]));
    expect(await threadsIn("trash", 0)).toEqual([]);
    expect(await fresh().getThread(trashed!.id)).toMatchObject({ ok: false, error: { code: "not_found" } });
  });

  it("reads a received attachment byte for byte", async () => {
    const lecture = fresh("lecture@example.test");
    const page = value(await lecture.listThreads({ folderId: "INBOX", search: "Pieces jointes" }));
    const [thread] = page.items;
    const [header] = value(await lecture.getThread(thread!.id));
    const message = value(await lecture.getMessage(header!.id));
    const pdf = message.attachments.find((a) => a.filename === "reçu.pdf");
    expect(pdf).toMatchObject({ mimeType: "application/pdf", inline: false });
    const blob = value(await lecture.downloadAttachment(message.id, pdf!.id));
    const expected = Buffer.concat([Buffer.from("%PDF-1.4\n% fixture\n"), ...Array.from({ length: 4 }, () => Buffer.from(Array.from({ length: 256 }, (_, i) => i)))]);
    expect(blob.type).toBe("application/pdf");
    expect(Buffer.from(await blob.arrayBuffer()).equals(expected)).toBe(true);
  });

  it("threads a reply under the message answered, in the recipient's inbox and in Sent", async () => {
    const lecture = fresh("lecture@example.test");
    const [original] = value(await lecture.listThreads({ folderId: "INBOX", search: "déplacée" })).items;
    const [answered] = value(await lecture.getThread(original!.id));
    value(
      await lecture.send({
        to: [{ email: "alice@example.test" }],
        cc: [],
        bcc: [],
        subject: `Re : Réunion ${token}`,
        bodyText: "Bien noté.",
        bodyHtml: "",
        attachmentIds: [],
        inReplyToId: answered!.id,
      }),
    );
    const expected = { inReplyTo: "plain-1@example.test", references: ["root@example.test", "parent@example.test", "plain-1@example.test"] };
    for (const [username, folder] of [["alice@example.test", "INBOX"], ["lecture@example.test", "Sent"]] as const) {
      let headers: MailHeaderDto[] = [];
      for (let attempt = 0; headers.length === 0 && attempt < 50; attempt += 1) {
        if (attempt > 0) await new Promise((r) => setTimeout(r, 200));
        headers = await driver.invoke<MailHeaderDto[]>("mail_list_messages", { username, folder, limit: 10, offset: 0, search: `Réunion ${token}` });
      }
      expect(headers.map((h) => ({ inReplyTo: h.inReplyTo, references: h.references })), `${username} ${folder}`).toEqual([expected]);
    }
  });

  it("gives the palette a conversation once, though its reply lies in Sent and its message in the inbox", async () => {
    const lecture = fresh("lecture@example.test");
    const parts = async () => {
      const every = value(await lecture.listThreads({ search: "Réunion", limit: 50 })).items;
      return every.filter((t) => t.messageIds?.includes("plain-1@example.test"));
    };
    // Over every folder the service lists the conversation's part of each folder.
    const listed = await parts();
    expect(listed.map((t) => t.folderId).sort()).toEqual(["INBOX", "Sent"]);
    const hits = await createMailSearchProvider({ mail: lecture }).search({ text: "Réunion" });
    const ids = new Set(listed.map((t) => t.id));
    expect(hits.filter((h) => ids.has(h.target.entityId ?? "")).map((h) => h.target.params?.folderId)).toEqual(["Sent"]);
  });

  // 359 messages in 40 conversations as another program left them (dates out of the order of
  // arrival, Latin-1, bare LF), read in windows of 100 and pages of 7; between the first two
  // pages a message arrives, then another client moves a conversation away.
  it("pages through a folder listing each conversation once and reaching every message", async () => {
    const pages = "pages@example.test";
    const reader = () => createImapMailService({ invoke: driver.invoke, account: { ...ALICE, username: pages }, windowSize: 100 });
    const everything = async () => {
      const all: MailHeaderDto[] = [];
      for (let before: number | null = null; ; ) {
        const window: MailHeaderDto[] = await driver.invoke<MailHeaderDto[]>("mail_list_messages", {
          username: pages, folder: "INBOX", limit: 200, offset: 0, search: null, ...(before === null ? {} : { beforeUid: before }),
        });
        all.push(...window);
        if (window.length < 200) return all;
        before = window[window.length - 1]!.uid;
      }
    };
    const between = [
      async () => {},
      async () => {
        value(await alice.send({ to: [{ email: pages }], cc: [], bcc: [], subject: `Re: Fil 3 ${token}`, bodyText: "Arrivée.", bodyHtml: "", attachmentIds: [] }));
        for (let i = 0; i < 100 && !(await everything()).some((h) => (h.subject ?? "").includes(token)); i += 1)
          await new Promise((r) => setTimeout(r, 200));
      },
      async () => {
        // Another client moves away a conversation not shown yet, and one already shown.
        const other = reader();
        const listed = value(await other.listThreads({ folderId: "INBOX", limit: 30 })).items;
        value(await other.move([listed[20]!.id, listed[1]!.id], folders.get("trash")!.id));
      },
    ];
    for (const [n, change] of between.entries()) {
      const start = await everything();
      const service = reader();
      const threadOf = new Map<number, string>();
      const listed: string[] = [];
      let cursor: string | null = null;
      let count = 0;
      do {
        const page: MailThreadPage = value(await service.listThreads({ folderId: "INBOX", limit: 7, cursor }));
        for (const thread of page.items) {
          listed.push(thread.id);
          for (const m of value(await service.completeThread!(thread.id))) threadOf.set(Number(m.id.split(":")[1]), thread.id);
        }
        if (count === 0) await change();
        count += 1;
        cursor = page.nextCursor;
      } while (cursor !== null && count < 200);
      expect(new Set(listed).size, `run ${n}`).toBe(listed.length);
      const still = new Set((await everything()).map((h) => h.uid));
      for (const h of start) if (still.has(h.uid)) expect(threadOf.has(h.uid), `run ${n}: UID ${h.uid} « ${h.subject} »`).toBe(true);
      // A conversation of the fixture shows as one row: its messages all open under the same
      // row. Messages that arrived since (without its Message-IDs) are no conversation together.
      const rows = new Map<string, Set<string>>();
      for (const h of start) {
        const row = threadOf.get(h.uid);
        const fil = /^<?fil-(\d+)-/.exec(h.messageId ?? "")?.[1];
        if (row && fil) rows.set(fil, (rows.get(fil) ?? new Set()).add(row));
      }
      for (const [fil, seen] of rows) expect(seen.size, `run ${n}: fil ${fil}`).toBe(1);
    }
  });

  it.each([50, 200])(
    "reaches every message of a folder appended out of date order where one is nested too deep, in windows of %i",
    async (windowSize) => {
      const service = createImapMailService({ invoke: driver.invoke, account: { ...ALICE, username: "profond@example.test" }, windowSize });
      const reached = new Set<number>();
      const pages: MailThreadPage[] = [];
      let cursor: string | null = null;
      do {
        const page: MailThreadPage = value(await service.listThreads({ folderId: "INBOX", limit: 7, cursor }));
        pages.push(page);
        for (const thread of page.items) for (const m of value(await service.completeThread!(thread.id))) reached.add(Number(m.id.split(":")[1]));
        cursor = page.nextCursor;
      } while (cursor !== null && pages.length < 100);
      // The pager leads on from the first page to the folder's end, which says how many it could not read.
      expect(pages[0]!.nextCursor).not.toBeNull();
      expect(pages.at(-1)!.nextCursor).toBeNull();
      expect(pages.at(-1)!.unreadable).toBe(1);
      expect(pages.reduce((n, p) => n + p.items.length, 0)).toBe(30);
      const window = await driver.invoke<MailWindowDto>("mail_list_window", { username: "profond@example.test", folder: "INBOX", limit: 0, beforeUid: 0xffff_ffff });
      expect(window.older).toBe(300);
      expect(reached.size).toBe(299);
    },
  );

  it("acts on a conversation as another client changes it: expunged key message, a member moved, one flagged", async () => {
    const deux = (windowSize?: number) =>
      createImapMailService({ invoke: driver.invoke, account: { ...ALICE, username: "deux@example.test" }, cacheTtlMs: 0, ...(windowSize ? { windowSize } : {}) });
    const inbox = async (service: MailService, query: object = {}) => {
      const found: MailThread[] = [];
      let cursor: string | null = null;
      do {
        const page: MailThreadPage = value(await service.listThreads({ folderId: "INBOX", limit: 100, cursor, ...query }));
        found.push(...page.items);
        cursor = page.nextCursor;
      } while (cursor !== null);
      return found;
    };
    // Ours reads windows of ten: the conversation's older members lie below the first one.
    const ours = deux(10);
    const [first] = value(await ours.listThreads({ folderId: "INBOX", limit: 5 })).items.filter((t) => t.subject === "Clé");
    expect(first!.messageCount).toBeLessThan(9);
    const opened = value(await ours.completeThread!(first!.id));
    expect(opened.map((m) => m.subject.replace(/^Re: /, ""))).toEqual(Array(9).fill("Clé"));
    // Starred from the list: every member the reader showed.
    value(await ours.setFlag([first!.id], true));
    const flagged = (await inbox(deux(), { flaggedOnly: true })).find((t) => t.subject === "Clé");
    expect(flagged?.messageCount).toBe(9);

    // The other client moves the first message away (expunged from the inbox) and another one,
    // and takes the star off a third.
    const other = deux();
    const members = value(await other.getThread(flagged!.id));
    value(await other.move([members[0]!.id, members[4]!.id], folders.get("trash")!.id));
    value(await other.setFlag([members[7]!.id], false));

    // A list read anew finds the conversation by the id it showed, through any remaining member,
    // in another session too; ours deletes the seven left, those below its first window included.
    value(await deux(10).markRead([first!.id], true));
    value(await ours.listThreads({ folderId: "INBOX", limit: 5 }));
    value(await ours.delete([first!.id]));
    expect((await inbox(deux())).filter((t) => t.subject === "Clé")).toEqual([]);
    const trash = value(await deux().listThreads({ folderId: folders.get("trash")!.id, limit: 100 }));
    expect(trash.items.filter((t) => t.subject === "Clé").reduce((n, t) => n + t.messageCount, 0)).toBe(9);
  });

  it("answers the native failures as errors with their French sentences", async () => {
    const nobody = await fresh("personne@example.test").listFolders();
    expect(nobody).toMatchObject({ ok: false, error: { code: "unauthorized", details: { imapCode: "secret_absent", certificate: false } } });
    expect(!nobody.ok && nobody.error.userMessage).toMatch(/^Aucun mot de passe enregistré pour « personne@example\.test »/);

    const probe = value(await probeImapAccount(driver.invoke, { ...ALICE, username: "personne@example.test" }));
    expect(probe).toMatchObject({ ok: false, folders: [], certificateError: false });
    expect(probe.error).toMatch(/^secret_absent: /);

    const vanished = await alice.getThread(threadIdOf(`Absent ${token}`, "clé", 1));
    expect(vanished).toMatchObject({ ok: false, error: { code: "not_found", details: { imapCode: "dossier_introuvable" } } });

    const unchosen = join(scratch, "jamais-choisi.txt");
    writeFileSync(unchosen, "secret");
    const refused = await alice.send({
      to: [{ email: "alice@example.test" }],
      cc: [],
      bcc: [],
      subject: `Refus ${token}`,
      bodyText: "x",
      bodyHtml: "",
      attachmentIds: [],
      attachments: [{ name: "jamais-choisi.txt", path: unchosen, size: 6 }],
    });
    expect(refused).toMatchObject({ ok: false, error: { code: "validation", details: { imapCode: "requete_invalide" } } });
    expect(await threadsIn("inbox", 0, { search: `Refus ${token}` })).toEqual([]);
  });
});
