// The data set as built on its reference instant: the shape that every screen relies on.
import { describe, expect, test } from "vitest";
import { DEMO_OWNER, DEMO_ORGANIZATION, DEMO_SESSIONS } from "../auth/demo-auth";
import { ACTIVITY } from "./activity";
import { CALENDARS, CALENDAR_EVENTS } from "./calendar-data";
import { CLOUD_NODES, CLOUD_SHARES, hashOf } from "./cloud-data";
import { CONTACTS, GROUPES_CONTACTS } from "./contacts-data";
import { MAIL_MESSAGES, MAINTENANT, snippetOf } from "./mail-data";
import { TASKS } from "./tasks-data";
import { DEMO_SCENARIO } from "../lib/demo-scenario";

const NOW = Date.parse(MAINTENANT);
const HOUR = 3_600_000;
const countBy = <T,>(items: readonly T[], key: (item: T) => string) =>
  items.reduce<Record<string, number>>((acc, item) => ({ ...acc, [key(item)]: (acc[key(item)] ?? 0) + 1 }), {});
const paris = (iso: string) => new Date(iso).toLocaleString("sv-SE", { timeZone: "Europe/Paris" });

describe("owner, organisation and sessions", () => {
  test("the owner holds the sixteen rights and two-factor sign-in", () => {
    expect(DEMO_OWNER.id).toBe("usr-julien-marchal");
    expect(DEMO_OWNER.permissions).toHaveLength(16);
    expect(DEMO_OWNER.permissions.slice(0, 4)).toEqual(["org.manage", "org.billing", "users.manage", "audit.read"]);
    expect(DEMO_OWNER.twoFactorEnabled).toBe(true);
    expect(DEMO_ORGANIZATION.storageQuota).toBe(512 * 1024 ** 3);
    expect(DEMO_SESSIONS.map((s) => [s.platform, s.current])).toEqual([["windows", true], ["mobile", false], ["web", false]]);
    expect(NOW - Date.parse(DEMO_SESSIONS[0]!.lastSeenAt)).toBe(87 * 60_000);
  });

  test("the assistant's scenario names what the set holds", () => {
    expect(DEMO_OWNER.displayName).toBe(DEMO_SCENARIO.userName);
    expect(DEMO_ORGANIZATION.name).toBe(DEMO_SCENARIO.organizationName);
    expect(MAIL_MESSAGES.some((m) => m.from.email === DEMO_SCENARIO.clientEmail)).toBe(true);
    expect(CLOUD_NODES.some((n) => n.name === DEMO_SCENARIO.quotationFile)).toBe(true);
  });
});

describe("mail", () => {
  test("50 messages dated back from the reference instant, the newest 22 minutes old", () => {
    const ages = MAIL_MESSAGES.map((m) => NOW - Date.parse(m.date));
    expect(MAIL_MESSAGES).toHaveLength(50);
    expect(Math.min(...ages)).toBe(22 * 60_000);
    expect(Math.max(...ages)).toBe(37 * 24 * HOUR);
    expect([24, 72, 240].map((h) => ages.filter((a) => a < h * HOUR).length)).toEqual([8, 19, 35]);
  });

  test("folders, conversations, flags and attachments have the set's shape", () => {
    expect(countBy(MAIL_MESSAGES, (m) => m.folderId)).toEqual({
      "dossier-reception": 21,
      "dossier-envoyes": 13,
      "dossier-chantiers-2026": 5,
      "dossier-archives": 4,
      "dossier-brouillons": 3,
      "dossier-indesirables": 2,
      "dossier-corbeille": 2,
    });
    const sizes = Object.values(countBy(MAIL_MESSAGES, (m) => m.threadId));
    expect(countBy(sizes, String)).toEqual({ 1: 16, 2: 8, 3: 3, 4: 1, 5: 1 });
    expect(new Set(MAIL_MESSAGES.map((m) => m.threadId)).has("fil-26")).toBe(false);
    expect(countBy(MAIL_MESSAGES.filter((m) => !m.flags.seen), (m) => m.folderId)).toEqual({
      "dossier-reception": 7,
      "dossier-chantiers-2026": 1,
      "dossier-indesirables": 1,
    });
    expect(MAIL_MESSAGES.filter((m) => m.flags.flagged).map((m) => m.folderId).sort()).toEqual([
      "dossier-chantiers-2026",
      "dossier-reception",
      "dossier-reception",
      "dossier-reception",
    ]);
    expect(MAIL_MESSAGES.filter((m) => m.flags.answered)).toHaveLength(18);
    expect(MAIL_MESSAGES.filter((m) => m.from.email === DEMO_OWNER.email)).toHaveLength(16);
    expect(new Set(MAIL_MESSAGES.filter((m) => m.from.email !== DEMO_OWNER.email).map((m) => m.from.email)).size).toBe(24);
    expect(MAIL_MESSAGES.filter((m) => m.cc.length > 0)).toHaveLength(9);
    const attachments = MAIL_MESSAGES.flatMap((m) => m.attachments);
    expect(attachments).toHaveLength(20);
    expect(countBy(attachments, (a) => a.mimeType.split("/")[1]!.slice(0, 8))).toEqual({ pdf: 16, jpeg: 2, "vnd.open": 2 });
    expect(Math.min(...attachments.map((a) => a.size))).toBe(74_318);
    expect(Math.max(...attachments.map((a) => a.size))).toBe(18_742_336);
    expect(MAIL_MESSAGES.every((m) => m.flags.hasAttachments === m.attachments.length > 0)).toBe(true);
  });

  test("bodies are written twice, replies quote, and the snippet is made from the typographed text", () => {
    expect(MAIL_MESSAGES.every((m) => m.body?.text && m.body.html)).toBe(true);
    expect(MAIL_MESSAGES.filter((m) => m.body!.text.includes("\n> ") && m.body!.html!.includes("<blockquote>"))).toHaveLength(15);
    for (const m of MAIL_MESSAGES) expect(m.snippet).toBe(snippetOf(m.body!.text));
    // The fault once seen: years, times and addresses broken by the typography.
    const all = MAIL_MESSAGES.map((m) => `${m.subject}\n${m.body!.text}\n${m.body!.html}`).join("\n");
    expect(all).not.toMatch(/\b2[\u00a0\u202f ]026\b/);
    expect(all).not.toMatch(/\d[\u00a0\u202f]:\d/);
    expect(all).not.toMatch(/&[a-z]+[\u00a0];/);
    expect(all).toContain("14\u00a0860\u00a0€");
    expect(snippetOf(`${"mot ".repeat(60)}\n> cité\n-- \nsignature`)).toHaveLength(160);
  });
});

describe("calendar", () => {
  test("65 events over four calendars, 28 in the week of the reference day", () => {
    expect(CALENDARS.map((c) => c.id)).toEqual(["cal-perso", "cal-marchal", "cal-chantiers", "cal-anniversaires"]);
    expect(CALENDAR_EVENTS).toHaveLength(65);
    expect(countBy(CALENDAR_EVENTS, (e) => paris(e.start).slice(5, 7))).toEqual({ "08": 16, "09": 40, "10": 9 });
    expect(countBy(CALENDAR_EVENTS, (e) => e.calendarId)).toEqual({ "cal-marchal": 31, "cal-chantiers": 23, "cal-perso": 6, "cal-anniversaires": 5 });
    const week = CALENDAR_EVENTS.filter((e) => paris(e.start) >= "2026-08-31" && paris(e.start) < "2026-09-07");
    expect(week).toHaveLength(28);
    expect(week.some((e) => e.allDay)).toBe(true);
    expect(week.some((e) => e.recurrenceRule === "FREQ=WEEKLY;BYDAY=MO;UNTIL=20261221T080000Z")).toBe(true);
  });

  test("times in Paris, all-day events from midnight to midnight, attendees and reminders as the set gives them", () => {
    const timed = CALENDAR_EVENTS.filter((e) => !e.allDay);
    expect(timed.every((e) => paris(e.start).slice(11, 16) >= "08:00" && paris(e.start).slice(11, 16) <= "18:00")).toBe(true);
    const allDay = CALENDAR_EVENTS.filter((e) => e.allDay);
    expect(allDay).toHaveLength(8);
    expect(allDay.every((e) => paris(e.start).endsWith("00:00:00") && paris(e.end).endsWith("00:00:00"))).toBe(true);
    // Both sides of the change to winter time: 08:00 in Paris is 06:00Z, then 07:00Z.
    expect(CALENDAR_EVENTS.find((e) => e.id === "evt-pose-roux")!.start).toBe("2026-10-12T06:00:00.000Z");
    expect(CALENDAR_EVENTS.find((e) => e.id === "evt-fabrication-verdier")!.start).toBe("2026-10-26T07:00:00.000Z");
    const withPeople = CALENDAR_EVENTS.filter((e) => e.attendees.length > 0);
    expect(withPeople).toHaveLength(56);
    expect(withPeople.filter((e) => e.attendees.some((a) => a.email === DEMO_OWNER.email))).toHaveLength(46);
    const others = withPeople.flatMap((e) => e.attendees.filter((a) => a.email !== DEMO_OWNER.email));
    expect(countBy(others, (a) => a.status)).toEqual({ accepted: 81, needs_action: 5, tentative: 3, declined: 2 });
    expect(new Set(withPeople.flatMap((e) => e.attendees.map((a) => a.email))).size).toBe(17);
    expect(CALENDAR_EVENTS.filter((e) => e.location)).toHaveLength(48);
    expect(CALENDAR_EVENTS.filter((e) => e.description)).toHaveLength(12);
    expect(CALENDAR_EVENTS.filter((e) => e.meetingUrl)).toHaveLength(8);
    expect(CALENDAR_EVENTS.filter((e) => e.reminders.length > 0)).toHaveLength(21);
    expect(countBy(CALENDAR_EVENTS, (e) => e.status)).toEqual({ confirmed: 63, cancelled: 1, tentative: 1 });
  });
});

describe("contacts and tasks", () => {
  test("48 contacts in four groups", () => {
    expect(GROUPES_CONTACTS).toEqual(["Clients", "Fournisseurs", "Équipe", "Partenaires"]);
    expect(countBy(CONTACTS, (c) => c.groups.join())).toEqual({ Clients: 17, Fournisseurs: 12, Partenaires: 11, Équipe: 8 });
    expect(CONTACTS.filter((c) => c.company)).toHaveLength(43);
    expect(CONTACTS.filter((c) => c.addresses.length === 1)).toHaveLength(37);
    expect(CONTACTS.filter((c) => c.notes)).toHaveLength(36);
    expect(CONTACTS.filter((c) => c.favorite)).toHaveLength(8);
    expect(countBy(CONTACTS, (c) => `${c.emails.length}e`)).toEqual({ "1e": 43, "2e": 5 });
    expect(countBy(CONTACTS, (c) => `${c.phones.length}p`)).toEqual({ "1p": 37, "2p": 11 });
    expect(CONTACTS.every((c) => c.id === `ctc-${c.firstName}-${c.lastName}`.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase().replace(/[^a-z0-9-]+/g, "-"))).toBe(true);
  });

  test("48 tasks in four lists, with sub-tasks, overdue ones and one weekly task", () => {
    expect(countBy(TASKS, (t) => t.listId)).toEqual({ "lst-chantiers": 15, "lst-mes-taches": 12, "lst-administratif": 11, "lst-equipe": 10 });
    expect(countBy(TASKS, (t) => t.status)).toEqual({ todo: 33, done: 11, in_progress: 3, cancelled: 1 });
    expect(countBy(TASKS, (t) => t.priority)).toEqual({ normal: 24, high: 12, low: 8, urgent: 3, none: 1 });
    expect(TASKS.filter((t) => t.dueAt)).toHaveLength(32);
    const open = TASKS.filter((t) => t.status === "todo" || t.status === "in_progress");
    expect(open.filter((t) => t.dueAt !== null && Date.parse(t.dueAt) < NOW)).toHaveLength(6);
    const children = TASKS.filter((t) => t.parentId !== null);
    expect(children).toHaveLength(10);
    expect(new Set(children.map((t) => t.parentId)).size).toBe(4);
    for (const child of children) expect(TASKS.find((t) => t.id === child.parentId)!.subtaskIds).toContain(child.id);
    expect(countBy(TASKS, (t) => t.origin!.kind)).toEqual({ manual: 45, email: 2, ai: 1 });
    for (const t of TASKS.filter((t) => t.origin!.kind === "email")) {
      expect(MAIL_MESSAGES.find((m) => m.id === t.origin!.refId)!.subject).toBe(t.origin!.label);
    }
    expect(TASKS.filter((t) => t.recurrenceRule === "FREQ=WEEKLY;BYDAY=FR")).toHaveLength(1);
    expect(TASKS.filter((t) => t.assigneeId === "usr-julien")).toHaveLength(15);
    expect(TASKS.every((t) => (t.status === "done") === (t.completedAt !== null))).toBe(true);
  });
});

describe("cloud", () => {
  const depth = (path: string) => path.split("/").length - 1;

  test("177 nodes unfolded depth-first, four levels deep", () => {
    expect(CLOUD_NODES).toHaveLength(177);
    expect(CLOUD_NODES.map((n) => n.id).slice(0, 3)).toEqual(["cld-001", "cld-002", "cld-003"]);
    expect(CLOUD_NODES[0]!.remoteId).toBe("102401");
    expect(countBy(CLOUD_NODES, (n) => `${depth(n.path)}${n.kind}`)).toEqual({
      "1folder": 8, "1file": 1, "2folder": 27, "2file": 11, "3folder": 11, "3file": 87, "4file": 32,
    });
    const files = CLOUD_NODES.filter((n) => n.kind === "file");
    expect(countBy(files, (n) => n.name.split(".").pop()!)).toEqual({ pdf: 49, docx: 24, jpg: 19, xlsx: 17, zip: 6, dwg: 5, png: 5, txt: 4, mp4: 1, pptx: 1 });
    expect(files.filter((n) => n.size > 3.5 * 1024 ** 3)).toHaveLength(2);
    expect(CLOUD_NODES.filter((n) => n.favorite)).toHaveLength(7);
    expect(CLOUD_NODES.filter((n) => n.trashed && !CLOUD_NODES.find((p) => p.id === n.parentId)?.trashed)).toHaveLength(7);
  });

  test("times and share links follow the hash of the path", () => {
    const node = CLOUD_NODES.find((n) => n.name === DEMO_SCENARIO.quotationFile)!;
    const h = hashOf(node.path);
    const modified = new Date(node.modifiedAt);
    expect([modified.getUTCHours(), modified.getUTCMinutes(), modified.getUTCSeconds()]).toEqual([6 + (h % 11), (7 * h) % 60, (13 * h) % 60]);
    // FNV-1a of "a" is 0xe40c292c, negative as a signed 32-bit number.
    expect(hashOf("a")).toBe(Math.abs(0xe40c292c | 0));
    expect(CLOUD_SHARES).toHaveLength(5);
    expect(CLOUD_SHARES.filter((s) => s.passwordProtected)).toHaveLength(2);
    expect(CLOUD_SHARES.filter((s) => s.expiresAt === null)).toHaveLength(1);
    const share = CLOUD_SHARES.find((s) => s.nodeId === node.id)!;
    expect(share.url).toBe(`https://partage.atelier-marchal.fr/s/${hashOf(`${node.path}#partage`).toString(36)}${h.toString(36).slice(0, 4)}`);
  });
});

describe("activity", () => {
  test("22 entries, newest first, each opening a record that exists", () => {
    expect(ACTIVITY).toHaveLength(22);
    expect(ACTIVITY[0]!.at).toBe(new Date(NOW - 10 * 60_000).toISOString());
    expect(ACTIVITY.at(-1)!.at).toBe("2026-08-31T14:40:00.000Z");
    const withIds = ACTIVITY.filter((a) => a.target.entityId);
    expect(withIds).toHaveLength(11);
    const ids = new Set([...CALENDAR_EVENTS, ...TASKS, ...CONTACTS].map((r) => r.id));
    for (const a of withIds) expect(ids.has(a.target.entityId!), a.target.entityId).toBe(true);
    expect(countBy(ACTIVITY, (a) => a.kind)).toMatchObject({ task_completed: 4, ai_action: 1, contact_created: 1 });
  });
});
