// The calendar service against a real Radicale: the whole life of events, recurring series with
// exceptions and moved occurrences written by another client, invitations and conflicts.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startRadicale, type DavPeer } from "../../../../../tests/servers/dav/radicale";
import type { CalendarService } from "../../ports/calendar";
import { principalIdOf, principalMultistatus } from "../../../../../tests/servers/cloud/principal.mjs";
import { createNextcloudClient, type FetchFunction } from "../client";
import { unfoldLines } from "../ical/lines";
import { createNextcloudCalendarService } from "./service";

let peer: DavPeer;
let service: CalendarService;
let uids = 0;
const NOW = new Date("2026-09-01T08:00:00Z");

beforeAll(async () => {
  peer = await startRadicale();
  await peer.makeCalendar("alice", "perso", "Personnel", ["VEVENT"]);
  await peer.makeCalendar("alice", "travail", "Travail", ["VEVENT", "VTODO"]);
  service = createNextcloudCalendarService(createNextcloudClient(peer.config("alice")), {
    timeZone: "Europe/Paris",
    now: () => NOW,
    newUid: () => `uid-${++uids}`,
  });
});

afterAll(async () => {
  await peer?.stop();
});

async function raw(path: string): Promise<string> {
  return (await peer.request("alice", "GET", path)).text();
}

const SEPTEMBER = { from: "2026-09-01T00:00:00Z", to: "2026-10-01T00:00:00Z" };

describe("calendar service on Radicale", () => {
  it("lists the calendars with their fallback colours and the user as owner", async () => {
    const calendars = await service.listCalendars();
    expect(calendars.ok && calendars.value.map((c) => [c.id, c.name, c.kind, c.ownerId, c.writable, c.visible, /^#[0-9A-F]{6}$/.test(c.color)]).sort()).toEqual([
      ["perso", "Personnel", "personal", "alice", true, true, true],
      ["travail", "Travail", "personal", "alice", true, true, true],
    ]);
  });

  it("creates, lists, reads, updates, moves and deletes an event, refusing a stale update", async () => {
    const created = await service.createEvent({
      calendarId: "perso",
      title: "Réunion budget",
      location: "Salle 3",
      start: "2026-09-10T08:00:00Z",
      end: "2026-09-10T09:00:00Z",
      attendeeEmails: ["bob@example.fr", " alice ", "Alice@Example.test", ""],
      reminders: [{ minutesBefore: 15, method: "notification" }],
    });
    expect(created.ok).toBe(true);
    if (!created.ok) return;
    expect(created.value).toMatchObject({
      id: "perso/uid-1.ics",
      title: "Réunion budget",
      status: "confirmed",
      createdAt: NOW.toISOString(),
      updatedAt: NOW.toISOString(),
      reminders: [{ minutesBefore: 15, method: "notification" }],
      attendees: [
        // Named by the mail address of the user's principal, not by the account's id.
        { email: "alice@example.test", name: "alice", status: "accepted", organizer: true, optional: false },
        { email: "bob@example.fr", status: "needs_action", organizer: false, optional: false },
      ],
    });
    const stored = unfoldLines(await raw("/remote.php/dav/calendars/alice/perso/uid-1.ics"));
    expect(stored).toContain("ORGANIZER;CN=alice:mailto:alice@example.test");
    expect(stored.filter((l) => l.startsWith("ATTENDEE"))).toHaveLength(1);

    const listed = await service.listEvents({ ...SEPTEMBER, calendarIds: ["perso"] });
    expect(listed.ok && listed.value.map((e) => e.id)).toEqual(["perso/uid-1.ics"]);
    const read = await service.getEvent("perso/uid-1.ics");
    expect(read.ok && read.value.location).toBe("Salle 3");

    const updated = await service.updateEvent("perso/uid-1.ics", { title: "Budget 2027", end: "2026-09-10T10:00:00Z" });
    expect(updated.ok && [updated.value.title, updated.value.end, updated.value.attendees.length]).toEqual(["Budget 2027", "2026-09-10T10:00:00.000Z", 2]);
    expect(await raw("/remote.php/dav/calendars/alice/perso/uid-1.ics")).toContain("SEQUENCE:1");

    // Another client changes the file between our read and our write.
    const racing = createNextcloudCalendarService(createNextcloudClient(peer.config("alice")), {
      timeZone: "Europe/Paris",
      now: () => NOW,
    });
    const original = peer.config("alice").fetch!;
    let interfered = false;
    const interfering = createNextcloudCalendarService(
      createNextcloudClient({
        ...peer.config("alice"),
        fetch: async (url, init) => {
          if (init.method === "PUT" && !interfered) {
            interfered = true;
            await racing.updateEvent("perso/uid-1.ics", { title: "Changé ailleurs" });
          }
          return original(url, init);
        },
      }),
      { timeZone: "Europe/Paris" },
    );
    const stale = await interfering.updateEvent("perso/uid-1.ics", { title: "Trop tard" });
    expect(!stale.ok && stale.error).toMatchObject({
      code: "conflict",
      userMessage: "Cet événement a été modifié ailleurs entre-temps. Rechargez l’agenda avant de réessayer.",
    });

    const moved = await service.updateEvent("perso/uid-1.ics", { calendarId: "travail" });
    expect(moved.ok && [moved.value.id, moved.value.title]).toEqual(["travail/uid-1.ics", "Changé ailleurs"]);
    expect(await service.getEvent("perso/uid-1.ics")).toMatchObject({ ok: false, error: { code: "not_found" } });
    expect((await service.deleteEvent("travail/uid-1.ics")).ok).toBe(true);
    expect(await service.getEvent("travail/uid-1.ics")).toMatchObject({ ok: false, error: { code: "not_found" } });
  });

  it("moves one occurrence of its own weekly series, the first one included, where the server's range filter finds it", async () => {
    const created = await service.createEvent({
      calendarId: "perso",
      title: "Point hebdo",
      start: "2026-09-14T12:00:00Z",
      end: "2026-09-14T13:00:00Z",
      recurrenceRule: "FREQ=WEEKLY",
      attendeeEmails: ["bob@example.fr"],
    });
    expect(created.ok).toBe(true);
    if (!created.ok) return;
    const series = created.value.id;
    const second = await service.updateEvent(`${series}::2026-09-21`, { start: "2026-09-23T14:00:00Z", end: "2026-09-23T15:00:00Z" });
    expect(second).toMatchObject({ ok: true, value: { id: `${series}::2026-09-21`, start: "2026-09-23T14:00:00.000Z", attendees: [{ organizer: true }, { email: "bob@example.fr" }] } });
    const first = await service.updateEvent(`${series}::2026-09-14`, { start: "2026-09-14T15:00:00Z", end: "2026-09-14T16:00:00Z" });
    expect(first.ok && first.value.start).toBe("2026-09-14T15:00:00.000Z");

    const day = (date: string) => service.listEvents({ from: `${date}T00:00:00Z`, to: `${date}T23:59:59Z`, calendarIds: ["perso"] });
    const ids = async (date: string) => {
      const listed = await day(date);
      return listed.ok ? listed.value.filter((e) => e.title === "Point hebdo").map((e) => [e.id, e.start]) : listed;
    };
    expect(await ids("2026-09-23")).toEqual([[`${series}::2026-09-21`, "2026-09-23T14:00:00.000Z"]]);
    expect(await ids("2026-09-21")).toEqual([]);
    expect(await ids("2026-09-14")).toEqual([[`${series}::2026-09-14`, "2026-09-14T15:00:00.000Z"]]);
    expect(await ids("2026-09-28")).toEqual([[`${series}::2026-09-28`, "2026-09-28T12:00:00.000Z"]]);
    const lines = unfoldLines(await raw(`/remote.php/dav/calendars/alice/perso/${series.slice("perso/".length)}`));
    expect(lines.filter((l) => l.startsWith("RECURRENCE-ID"))).toHaveLength(2);
    expect(lines.filter((l) => l.startsWith("SEQUENCE"))).toEqual(["SEQUENCE:0", "SEQUENCE:1", "SEQUENCE:1"]);
    expect((await service.deleteEvent(series)).ok).toBe(true);
  });

  it("moves one whole day of a weekly whole-day series, named by its date", async () => {
    const created = await service.createEvent({
      calendarId: "perso",
      title: "Télétravail",
      start: "2026-09-14T22:00:00Z",
      end: "2026-09-15T22:00:00Z",
      allDay: true,
      recurrenceRule: "FREQ=WEEKLY;COUNT=3",
    });
    if (!created.ok) throw new Error(created.error.message);
    const id = `${created.value.id}::2026-09-22`;
    // A whole day of the series cannot become a timed occurrence alone.
    const timed = await service.updateEvent(id, { start: "2026-09-23T22:00:00Z", end: "2026-09-24T22:00:00Z", allDay: false });
    expect(timed.ok || timed.error.code).toBe("validation");
    const moved = await service.updateEvent(id, { start: "2026-09-23T22:00:00Z", end: "2026-09-24T22:00:00Z" });
    expect(moved).toMatchObject({ ok: true, value: { id, allDay: true, start: "2026-09-23T22:00:00.000Z" } });
    const lines = unfoldLines(await raw(`/remote.php/dav/calendars/alice/perso/${created.value.id.slice("perso/".length)}`));
    expect(lines).toContain("RECURRENCE-ID;VALUE=DATE:20260922");
    expect(lines).toContain("DTSTART;VALUE=DATE:20260924");
    const listed = await service.listEvents({ from: "2026-09-21T00:00:00Z", to: "2026-09-27T00:00:00Z", calendarIds: ["perso"] });
    expect(listed.ok && listed.value.filter((e) => e.title === "Télétravail").map((e) => [e.id, e.start])).toEqual([[id, "2026-09-23T22:00:00.000Z"]]);
    expect((await service.deleteEvent(created.value.id)).ok).toBe(true);
  });

  it("refuses a creation onto an existing file with its own words", async () => {
    const again = createNextcloudCalendarService(createNextcloudClient(peer.config("alice")), { newUid: () => "fixe" });
    const input = { calendarId: "perso", title: "A", start: "2026-09-11T08:00:00Z", end: "2026-09-11T09:00:00Z" };
    expect((await again.createEvent(input)).ok).toBe(true);
    const duplicate = await again.createEvent(input);
    expect(!duplicate.ok && duplicate.error.userMessage).toBe("Un événement portant cet identifiant existe déjà sur le serveur.");
  });
});

// Written by another client: a zone block, a weekly series with an exception, its first occurrence
// moved, another occurrence moved a week later, an invitation to the user and properties we do not model.
const SERIES = [
  "BEGIN:VCALENDAR",
  "VERSION:2.0",
  "PRODID:-//Autre client//FR",
  "BEGIN:VTIMEZONE",
  "TZID:Europe/Paris",
  "BEGIN:DAYLIGHT",
  "TZOFFSETFROM:+0100",
  "TZOFFSETTO:+0200",
  "TZNAME:CEST",
  "DTSTART:19700329T020000",
  "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU",
  "END:DAYLIGHT",
  "BEGIN:STANDARD",
  "TZOFFSETFROM:+0200",
  "TZOFFSETTO:+0100",
  "TZNAME:CET",
  "DTSTART:19701025T030000",
  "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU",
  "END:STANDARD",
  "END:VTIMEZONE",
  "BEGIN:VEVENT",
  "UID:serie-1",
  "DTSTAMP:20260801T080000Z",
  "DTSTART;TZID=Europe/Paris:20261012T090000",
  "DTEND;TZID=Europe/Paris:20261012T100000",
  "SUMMARY:Point hebdo",
  "RRULE:FREQ=WEEKLY;COUNT=4",
  "EXDATE;TZID=Europe/Paris:20261019T090000",
  "ORGANIZER;CN=Bob:mailto:bob@example.fr",
  "ATTENDEE;PARTSTAT=ACCEPTED:mailto:bob@example.fr",
  "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:alice",
  "CATEGORIES:Projet",
  "X-AUTRE-CLIENT:garde-moi",
  "SEQUENCE:2",
  "END:VEVENT",
  "BEGIN:VEVENT",
  "UID:serie-1",
  "DTSTAMP:20260801T080000Z",
  "RECURRENCE-ID;TZID=Europe/Paris:20261012T090000",
  "DTSTART;TZID=Europe/Paris:20261013T140000",
  "DTEND;TZID=Europe/Paris:20261013T150000",
  "SUMMARY:Point hebdo (mardi)",
  "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:alice",
  "X-AUTRE-CLIENT:aussi",
  "END:VEVENT",
  "BEGIN:VEVENT",
  "UID:serie-1",
  "DTSTAMP:20260801T080000Z",
  "RECURRENCE-ID;TZID=Europe/Paris:20261026T090000",
  "DTSTART;TZID=Europe/Paris:20261102T090000",
  "DTEND;TZID=Europe/Paris:20261102T100000",
  "SUMMARY:Point hebdo (reporté)",
  "END:VEVENT",
  "END:VCALENDAR",
  "",
].join("\r\n");

describe("a recurring series written by another client", () => {
  const path = "/remote.php/dav/calendars/alice/perso/serie-1.ics";

  beforeAll(async () => {
    const put = await peer.request("alice", "PUT", path, SERIES, { "Content-Type": "text/calendar" });
    expect(put.status).toBe(201);
  });

  it("lists the occurrences, the moved ones where they now stand, named by the dates they replace", async () => {
    const october = await service.listEvents({ from: "2026-10-01T00:00:00Z", to: "2026-11-30T00:00:00Z", calendarIds: ["perso"] });
    expect(october.ok && october.value.map((e) => [e.id, e.title, e.start])).toEqual([
      ["perso/serie-1.ics::2026-10-12", "Point hebdo (mardi)", "2026-10-13T12:00:00.000Z"],
      ["perso/serie-1.ics::2026-11-02", "Point hebdo", "2026-11-02T08:00:00.000Z"],
      ["perso/serie-1.ics::2026-10-26", "Point hebdo (reporté)", "2026-11-02T08:00:00.000Z"],
    ]);
  });

  it("opens the series by its id although its first occurrence is moved, and each occurrence by its id", async () => {
    expect(await service.getEvent("perso/serie-1.ics")).toMatchObject({ ok: true, value: { id: "perso/serie-1.ics", title: "Point hebdo", start: "2026-10-12T07:00:00.000Z" } });
    expect(await service.getEvent("perso/serie-1.ics::2026-10-26")).toMatchObject({ ok: true, value: { title: "Point hebdo (reporté)", start: "2026-11-02T08:00:00.000Z" } });
    expect(await service.getEvent("perso/serie-1.ics::2026-11-02")).toMatchObject({ ok: true, value: { title: "Point hebdo", start: "2026-11-02T08:00:00.000Z" } });
    expect(await service.getEvent("perso/serie-1.ics::2026-10-19")).toMatchObject({ ok: false, error: { code: "not_found" } });
  });

  it("answers the invitation on the series and its occurrences, the sequence unchanged", async () => {
    expect((await service.respondToInvite("perso/serie-1.ics::2026-10-26", "tentative")).ok).toBe(true);
    const lines = unfoldLines(await raw(path));
    // The server orders parameters its own way.
    const answers = lines.filter((l) => l.endsWith(":mailto:alice"));
    expect(answers).toHaveLength(2);
    expect(answers.every((l) => l.includes(";PARTSTAT=TENTATIVE"))).toBe(true);
    expect(lines).toContain("SEQUENCE:2");
    const listed = await service.listEvents({ from: "2026-10-01T00:00:00Z", to: "2026-10-15T00:00:00Z" });
    const attendee = listed.ok ? listed.value[0]?.attendees.find((a) => a.email === "alice") : undefined;
    expect(attendee?.status).toBe("tentative");
  });

  it("updates the series title: every moved occurrence, the zone block and unknown lines written again", async () => {
    const updated = await service.updateEvent("perso/serie-1.ics", { title: "Point d’équipe" });
    expect(updated.ok && updated.value.attendees.find((a) => a.organizer)?.email).toBe("bob@example.fr");
    const lines = unfoldLines(await raw(path));
    expect(lines.filter((l) => l.startsWith("SUMMARY"))).toEqual(["SUMMARY:Point d’équipe", "SUMMARY:Point hebdo (mardi)", "SUMMARY:Point hebdo (reporté)"]);
    expect(lines).toContain("SEQUENCE:3");
    expect(lines).toContain("TZNAME:CEST");
    expect(lines).toContain("CATEGORIES:Projet");
    expect(lines).toContain("X-AUTRE-CLIENT:garde-moi");
    expect(lines).toContain("X-AUTRE-CLIENT:aussi");
    expect(lines).toContain("DTSTART;TZID=Europe/Paris:20261012T090000");
    const november = await service.listEvents({ from: "2026-11-01T00:00:00Z", to: "2026-11-30T00:00:00Z" });
    expect(november.ok && november.value.map((e) => e.title)).toEqual(["Point d’équipe", "Point hebdo (reporté)"]);
  });

  it("moves one occurrence alone as a redefined component of the same file, and refuses to delete one alone", async () => {
    const moved = await service.updateEvent("perso/serie-1.ics::2026-11-02", { start: "2026-11-03T15:00:00Z", end: "2026-11-03T16:00:00Z" });
    expect(moved).toMatchObject({ ok: true, value: { id: "perso/serie-1.ics::2026-11-02", title: "Point d’équipe", start: "2026-11-03T15:00:00.000Z" } });
    // Moved again: the same component changes, none is added.
    const again = await service.updateEvent("perso/serie-1.ics::2026-10-26", { title: "Point reporté", end: "2026-11-02T09:30:00Z" });
    expect(again.ok && [again.value.title, again.value.start, again.value.end]).toEqual(["Point reporté", "2026-11-02T08:00:00.000Z", "2026-11-02T09:30:00.000Z"]);
    const lines = unfoldLines(await raw(path));
    expect(lines.filter((l) => l.startsWith("RECURRENCE-ID"))).toHaveLength(3);
    expect(lines.filter((l) => l.startsWith("SUMMARY"))).toEqual(["SUMMARY:Point d’équipe", "SUMMARY:Point hebdo (mardi)", "SUMMARY:Point reporté", "SUMMARY:Point d’équipe"]);
    // The series itself is unchanged: its rule, exception, sequence and unknown lines.
    expect(lines).toContain("SEQUENCE:3");
    expect(lines).toContain("RRULE:FREQ=WEEKLY;COUNT=4");
    expect(lines).toContain("X-AUTRE-CLIENT:garde-moi");
    const november = await service.listEvents({ from: "2026-11-01T00:00:00Z", to: "2026-11-30T00:00:00Z" });
    expect(november.ok && november.value.map((e) => [e.id, e.title, e.start])).toEqual([
      ["perso/serie-1.ics::2026-10-26", "Point reporté", "2026-11-02T08:00:00.000Z"],
      ["perso/serie-1.ics::2026-11-02", "Point d’équipe", "2026-11-03T15:00:00.000Z"],
    ]);
    expect(await service.updateEvent("perso/serie-1.ics::2026-11-09", { title: "x" })).toMatchObject({ ok: false, error: { code: "not_found" } });
    expect(await service.updateEvent("perso/serie-1.ics::2026-11-02", { calendarId: "travail" })).toMatchObject({
      ok: false,
      error: { code: "validation", userMessage: "Une seule occurrence ne peut pas changer d’agenda : déplacez toute la série." },
    });
    expect(await service.deleteEvent("perso/serie-1.ics::2026-11-02")).toMatchObject({
      ok: false,
      error: { code: "not_implemented", userMessage: "Suppression d’une seule occurrence d’un événement récurrent sera bientôt disponible." },
    });
  });

  it("finds free slots around the user's events", async () => {
    const slots = await service.findFreeSlots({ from: "2026-10-13T06:00:00Z", to: "2026-10-13T16:00:00Z", durationMinutes: 60 });
    expect(slots.ok && slots.value.map((s) => s.start)).toEqual([
      "2026-10-13T06:00:00.000Z",
      "2026-10-13T07:00:00.000Z",
      "2026-10-13T08:00:00.000Z",
      "2026-10-13T09:00:00.000Z",
      "2026-10-13T10:00:00.000Z",
      "2026-10-13T11:00:00.000Z",
      "2026-10-13T13:00:00.000Z",
      "2026-10-13T14:00:00.000Z",
      "2026-10-13T15:00:00.000Z",
    ]);
  });
});

describe("extra dates sharing a day with another occurrence", () => {
  const path = "/remote.php/dav/calendars/alice/travail/revue.ics";
  const series = "travail/revue.ics";

  beforeAll(async () => {
    const text = readFileSync(join(import.meta.dirname, "../fixtures/written-elsewhere/google-rdate-same-day.ics"), "utf8");
    expect((await peer.request("alice", "PUT", path, text, { "Content-Type": "text/calendar" })).status).toBe(201);
  });

  it("moves the 15:00 extra date and leaves the 09:00 occurrence of that day where it was", async () => {
    const monday = await service.listEvents({ from: "2026-10-11T22:00:00Z", to: "2026-10-12T22:00:00Z", calendarIds: ["travail"] });
    expect(monday.ok && monday.value.map((e) => [e.id, e.start])).toEqual([
      [`${series}::2026-10-12T07:00:00Z`, "2026-10-12T07:00:00.000Z"],
      [`${series}::2026-10-12T13:00:00Z`, "2026-10-12T13:00:00.000Z"],
    ]);
    expect(await service.getEvent(`${series}::2026-10-12T13:00:00Z`)).toMatchObject({ ok: true, value: { start: "2026-10-12T13:00:00.000Z" } });

    const moved = await service.updateEvent(`${series}::2026-10-12T13:00:00Z`, { start: "2026-10-12T14:30:00Z", end: "2026-10-12T15:30:00Z" });
    expect(moved).toMatchObject({ ok: true, value: { id: `${series}::2026-10-12T13:00:00Z`, start: "2026-10-12T14:30:00.000Z" } });
    const after = await service.listEvents({ from: "2026-10-11T22:00:00Z", to: "2026-10-12T22:00:00Z", calendarIds: ["travail"] });
    expect(after.ok && after.value.map((e) => [e.id, e.start])).toEqual([
      [`${series}::2026-10-12T07:00:00Z`, "2026-10-12T07:00:00.000Z"],
      [`${series}::2026-10-12T13:00:00Z`, "2026-10-12T14:30:00.000Z"],
    ]);
    const lines = unfoldLines(await raw(path));
    expect(lines.filter((l) => l.startsWith("RECURRENCE-ID"))).toEqual(["RECURRENCE-ID:20261012T130000Z"]);
    // A day whose date alone names its occurrence keeps that name.
    const week = await service.listEvents({ from: "2026-10-18T22:00:00Z", to: "2026-10-19T22:00:00Z", calendarIds: ["travail"] });
    expect(week.ok && week.value.map((e) => e.id)).toEqual([`${series}::2026-10-19`]);
  });
});

describe("an invitation to the user's mail address", () => {
  // As Outlook sends it: the user named by the address the invitation went to, not by the account's id.
  const INVITATION = [
    "BEGIN:VCALENDAR",
    "PRODID:-//Microsoft Corporation//Outlook 16.0 MIMEDIR//EN",
    "VERSION:2.0",
    "METHOD:REQUEST",
    "BEGIN:VEVENT",
    "ORGANIZER;CN=Mary Smith:mailto:mary.smith@example.com",
    "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE;CN=Alice Martin:mailto:alice@example.test",
    "ATTENDEE;ROLE=OPT-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE;CN=Bob:mailto:bob@example.test",
    "DESCRIPTION;LANGUAGE=fr-FR:Ordre du jour joint.\\n",
    "UID:040000008200E00074C5B7101A82E008000000005A1B2C3D4E5FDC01000000000000000010000000AB",
    "SUMMARY;LANGUAGE=fr-FR:Comité de pilotage",
    "DTSTART:20261021T080000Z",
    "DTEND:20261021T090000Z",
    "CLASS:PUBLIC",
    "PRIORITY:5",
    "DTSTAMP:20261001T120000Z",
    "TRANSP:OPAQUE",
    "STATUS:CONFIRMED",
    "SEQUENCE:0",
    "LOCATION;LANGUAGE=fr-FR:Salle Rhône",
    "X-MICROSOFT-CDO-BUSYSTATUS:TENTATIVE",
    "END:VEVENT",
    "END:VCALENDAR",
    "",
  ].join("\r\n");
  const path = "/remote.php/dav/calendars/alice/perso/copil.ics";

  beforeAll(async () => {
    expect((await peer.request("alice", "PUT", path, INVITATION, { "Content-Type": "text/calendar" })).status).toBe(201);
  });

  it("is answered by the account whose id is not that address, and occupies the user", async () => {
    expect((await service.respondToInvite("perso/copil.ics", "accepted")).ok).toBe(true);
    const answer = unfoldLines(await raw(path)).find((l) => l.endsWith(":mailto:alice@example.test"));
    expect(answer).toContain("PARTSTAT=ACCEPTED");
    // Listed with the user's line marked, so that the screen offers the answer.
    const listed = await service.getEvent("perso/copil.ics");
    expect(listed.ok && listed.value.attendees.map((x) => [x.email, x.self ?? false])).toEqual([
      ["mary.smith@example.com", false],
      ["alice@example.test", true],
      ["bob@example.test", false],
    ]);
    const slots = await service.findFreeSlots({ from: "2026-10-21T07:00:00Z", to: "2026-10-21T10:00:00Z", durationMinutes: 60 });
    expect(slots.ok && slots.value.map((s) => s.start)).toEqual(["2026-10-21T07:00:00.000Z", "2026-10-21T09:00:00.000Z"]);
  });

  it("says the organizer is told only when the organizer's client leaves the scheduling to the server", async () => {
    expect(await service.respondToInvite("perso/copil.ics", "tentative")).toEqual({ ok: true, value: { organizerTold: true } });
    // Thunderbird stores the invitations it handles itself with SCHEDULE-AGENT=CLIENT on the organizer.
    const text = readFileSync(join(import.meta.dirname, "../fixtures/written-elsewhere/thunderbird-invitation.ics"), "utf8");
    expect((await peer.request("alice", "PUT", "/remote.php/dav/calendars/alice/perso/tb.ics", text, { "Content-Type": "text/calendar" })).status).toBe(201);
    expect(await service.respondToInvite("perso/tb.ics", "accepted")).toEqual({ ok: true, value: { organizerTold: false, silence: "organizer-client" } });
  });

  it("is not the user's where the server names no such address for them", async () => {
    // A server whose principal gives no address knows the user by the account's id alone.
    const bare = createNextcloudCalendarService(
      createNextcloudClient({
        ...peer.config("alice"),
        fetch: (url, init) => (url.includes("/principals/") ? Promise.resolve(new Response(null, { status: 404 })) : peer.fetch(url, init)),
      }),
      { timeZone: "Europe/Paris" },
    );
    expect(await bare.respondToInvite("perso/copil.ics", "declined")).toMatchObject({
      ok: false,
      error: { code: "validation", userMessage: "Vous n’êtes pas invité à cet événement." },
    });
  });
});

describe("what an answer tells the organizer", () => {
  // An invitation as a server leaves it in the attendee's calendar, the user's own line and the
  // component's status varied by each case.
  const invitation = (uid: string, own: string, extra: readonly string[] = []) =>
    [
      "BEGIN:VCALENDAR",
      "VERSION:2.0",
      "PRODID:-//Sabre//Sabre VObject 4.5.4//EN",
      "BEGIN:VEVENT",
      `UID:${uid}`,
      "DTSTAMP:20261001T120000Z",
      "DTSTART:20261022T080000Z",
      "DTEND:20261022T090000Z",
      "SUMMARY:Revue de chantier",
      "SEQUENCE:1",
      ...extra,
      "ORGANIZER;CN=Bob Durand:mailto:bob@example.test",
      "ATTENDEE;CN=Bob Durand;PARTSTAT=ACCEPTED;ROLE=CHAIR:mailto:bob@example.test",
      own,
      "END:VEVENT",
      "END:VCALENDAR",
      "",
    ].join("\r\n");
  const ALICE = "mailto:alice@example.test";

  it.each([
    ["an answer the server sends", `ATTENDEE;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:${ALICE}`, [], "accepted", { organizerTold: true }, "PARTSTAT=ACCEPTED"],
    ["SERVER named on both ends", `ATTENDEE;PARTSTAT=NEEDS-ACTION;SCHEDULE-AGENT=SERVER:${ALICE}`, [], "declined", { organizerTold: true }, "PARTSTAT=DECLINED"],
    // As a client that mails its replies itself marks the user's line: the server sends nothing.
    ["the user's line left to their client", `ATTENDEE;PARTSTAT=NEEDS-ACTION;SCHEDULE-AGENT=CLIENT:${ALICE}`, [], "accepted",
      { organizerTold: false, silence: "own-client" }, "PARTSTAT=ACCEPTED"],
    ["the user's line scheduled by nobody", `ATTENDEE;PARTSTAT=NEEDS-ACTION;SCHEDULE-AGENT=NONE:${ALICE}`, [], "tentative",
      { organizerTold: false, silence: "own-client" }, "PARTSTAT=TENTATIVE"],
    ["the answer already given", `ATTENDEE;PARTSTAT=ACCEPTED:${ALICE}`, [], "accepted", { organizerTold: false, silence: "same-answer" }, null],
  ] as const)("%s", async (_, own, extra, answer, expected, written) => {
    const uid = `reponse-${++uids}`;
    const path = `/remote.php/dav/calendars/alice/perso/${uid}.ics`;
    expect((await peer.request("alice", "PUT", path, invitation(uid, own, extra), { "Content-Type": "text/calendar" })).status).toBe(201);
    const before = await raw(path);
    expect(await service.respondToInvite(`perso/${uid}.ics`, answer)).toEqual({ ok: true, value: expected });
    const line = unfoldLines(await raw(path)).find((l) => l.endsWith(`:${ALICE}`));
    if (written === null) expect(await raw(path)).toBe(before);
    else expect(line).toContain(written);
  });

  it("takes no answer to a cancelled meeting, and leaves it as it was", async () => {
    const uid = `annulee-${++uids}`;
    const path = `/remote.php/dav/calendars/alice/perso/${uid}.ics`;
    const text = invitation(uid, `ATTENDEE;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:${ALICE}`, ["STATUS:CANCELLED"]);
    expect((await peer.request("alice", "PUT", path, text, { "Content-Type": "text/calendar" })).status).toBe(201);
    const before = await raw(path);
    expect(await service.respondToInvite(`perso/${uid}.ics`, "accepted")).toMatchObject({
      ok: false,
      error: { code: "validation", userMessage: "Cet événement est annulé : il n’attend plus de réponse." },
    });
    expect(await raw(path)).toBe(before);
  });

  it("sends an answer that changes one redefined occurrence though the series had it already", async () => {
    const uid = `serie-reponse-${++uids}`;
    const path = `/remote.php/dav/calendars/alice/perso/${uid}.ics`;
    const series = invitation(uid, `ATTENDEE;PARTSTAT=ACCEPTED:${ALICE}`, ["RRULE:FREQ=WEEKLY;COUNT=4"]);
    const moved = [
      "BEGIN:VEVENT",
      `UID:${uid}`,
      "DTSTAMP:20261001T120000Z",
      "RECURRENCE-ID:20261029T080000Z",
      "DTSTART:20261029T100000Z",
      "DTEND:20261029T110000Z",
      "SUMMARY:Revue de chantier",
      "SEQUENCE:1",
      "ORGANIZER;CN=Bob Durand:mailto:bob@example.test",
      `ATTENDEE;PARTSTAT=TENTATIVE:${ALICE}`,
      "END:VEVENT",
    ].join("\r\n");
    const text = series.replace("END:VCALENDAR", `${moved}\r\nEND:VCALENDAR`);
    expect((await peer.request("alice", "PUT", path, text, { "Content-Type": "text/calendar" })).status).toBe(201);
    expect(await service.respondToInvite(`perso/${uid}.ics`, "accepted")).toEqual({ ok: true, value: { organizerTold: true } });
    expect(unfoldLines(await raw(path)).filter((l) => l.endsWith(`:${ALICE}`)).map((l) => l.includes("PARTSTAT=ACCEPTED"))).toEqual([true, true]);
  });
});

describe("a principal without a mail address", () => {
  // As a server answers for an account without one: its calendar-user-address-set holds only the
  // principal's URL, and it has no email-address.
  const MAILBOX = "alice.martin@norvel.test";
  let calendar: CalendarService;
  beforeAll(() => {
    const fetch: FetchFunction = async (url, init) => {
      if (principalIdOf(new URL(url).pathname) !== "alice" || init.method !== "PROPFIND") return peer.fetch(url, init);
      const answer = principalMultistatus({ id: "alice", displayName: "alice" }, typeof init.body === "string" ? init.body : "");
      return new Response(answer, { status: 207, headers: { "Content-Type": "application/xml; charset=utf-8" } });
    };
    calendar = createNextcloudCalendarService(createNextcloudClient({ ...peer.config("alice"), fetch }), {
      timeZone: "Europe/Paris",
      now: () => NOW,
      newUid: () => `uid-${++uids}`,
      mailAddress: MAILBOX,
    });
  });

  it("organizes a new meeting by the mailbox's address, and knows that address among the invitees", async () => {
    const created = await calendar.createEvent({
      calendarId: "perso",
      title: "Point chantier",
      start: "2026-09-14T08:00:00Z",
      end: "2026-09-14T09:00:00Z",
      attendeeEmails: ["bob@example.fr", "Alice.Martin@norvel.test"],
    });
    if (!created.ok) throw new Error(created.error.message);
    expect(created.value.attendees.map((a) => [a.email, a.organizer])).toEqual([
      [MAILBOX, true],
      ["bob@example.fr", false],
    ]);
    const stored = unfoldLines(await raw(`/remote.php/dav/calendars/alice/perso/${created.value.id.slice("perso/".length)}`));
    expect(stored.filter((l) => l.startsWith("ORGANIZER"))).toEqual([`ORGANIZER;CN=alice:mailto:${MAILBOX}`]);
    expect(stored.filter((l) => l.startsWith("ATTENDEE")).map((l) => l.slice(l.lastIndexOf(":") + 1))).toEqual(["bob@example.fr"]);
  });

  it("answers an invitation to the mailbox's address", async () => {
    const path = "/remote.php/dav/calendars/alice/perso/revue.ics";
    const invitation = [
      "BEGIN:VCALENDAR",
      "VERSION:2.0",
      "PRODID:-//Mozilla.org/NONSGML Mozilla Calendar V1.1//EN",
      "BEGIN:VEVENT",
      "UID:revue-9f2c",
      "DTSTAMP:20260901T080000Z",
      "DTSTART:20260915T120000Z",
      "DTEND:20260915T130000Z",
      "SUMMARY:Revue de projet",
      "ORGANIZER;CN=Bob:mailto:bob@example.fr",
      "ATTENDEE;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:alice.martin@norvel.test",
      "END:VEVENT",
      "END:VCALENDAR",
      "",
    ].join("\r\n");
    expect((await peer.request("alice", "PUT", path, invitation, { "Content-Type": "text/calendar" })).status).toBe(201);
    expect((await calendar.respondToInvite("perso/revue.ics", "accepted")).ok).toBe(true);
    expect(unfoldLines(await raw(path)).find((l) => l.endsWith(`:mailto:${MAILBOX}`))).toContain("PARTSTAT=ACCEPTED");
  });
});

describe("a rename of a series written by another client", () => {
  // Apple Calendar's series: a meeting address in the location, LANGUAGE parameters, an exception and
  // a moved occurrence named in the zone, and neither STATUS nor SEQUENCE.
  const ATELIER = [
    "BEGIN:VCALENDAR",
    "VERSION:2.0",
    "PRODID:-//Apple Inc.//macOS 15.1//EN",
    "CALSCALE:GREGORIAN",
    "BEGIN:VEVENT",
    "UID:5C1D2E3F-4A5B-4C6D-8E7F-9A0B1C2D3E4F",
    "DTSTAMP:20261001T090000Z",
    "DTSTART;TZID=Europe/Paris:20261105T100000",
    "DTEND;TZID=Europe/Paris:20261105T110000",
    "RRULE:FREQ=WEEKLY;COUNT=6",
    "EXDATE;TZID=Europe/Paris:20261112T100000",
    "SUMMARY;LANGUAGE=fr:Atelier",
    "LOCATION;LANGUAGE=fr:https://visio.example.test/atelier-42",
    "DESCRIPTION;LANGUAGE=fr:Ordre du jour à venir",
    "ORGANIZER;CN=Alice:mailto:alice@example.test",
    "ATTENDEE;CN=Alice;CUTYPE=INDIVIDUAL;PARTSTAT=ACCEPTED;ROLE=CHAIR:mailto:alice@example.test",
    "ATTENDEE;CN=Bob;CUTYPE=INDIVIDUAL;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:bob@example.test",
    "X-APPLE-TRAVEL-ADVISORY-BEHAVIOR:AUTOMATIC",
    "END:VEVENT",
    "BEGIN:VEVENT",
    "UID:5C1D2E3F-4A5B-4C6D-8E7F-9A0B1C2D3E4F",
    "DTSTAMP:20261001T090000Z",
    "RECURRENCE-ID;TZID=Europe/Paris:20261119T100000",
    "DTSTART;TZID=Europe/Paris:20261119T140000",
    "DTEND;TZID=Europe/Paris:20261119T150000",
    "SUMMARY;LANGUAGE=fr:Atelier (après-midi)",
    "LOCATION;LANGUAGE=fr:https://visio.example.test/atelier-42",
    "ORGANIZER;CN=Alice:mailto:alice@example.test",
    "ATTENDEE;CN=Bob;CUTYPE=INDIVIDUAL;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:bob@example.test",
    "END:VEVENT",
    "END:VCALENDAR",
    "",
  ].join("\r\n");
  const path = "/remote.php/dav/calendars/alice/perso/atelier.ics";
  const CHANGING = /^(SUMMARY|DTSTAMP|LAST-MODIFIED|SEQUENCE|PRODID)[;:]/;

  beforeAll(async () => {
    expect((await peer.request("alice", "PUT", path, ATELIER, { "Content-Type": "text/calendar" })).status).toBe(201);
  });

  it("leaves every other line as it was read, twice over, and adds no meeting line, status or schedule change", async () => {
    const before = unfoldLines(await raw(path));
    for (const title of ["Atelier d’équipe", "Atelier du jeudi"]) {
      expect((await service.updateEvent("perso/atelier.ics", { title })).ok).toBe(true);
    }
    const after = unfoldLines(await raw(path));
    expect(after.filter((l) => !CHANGING.test(l))).toEqual(before.filter((l) => !CHANGING.test(l)));
    expect(after.filter((l) => l.startsWith("SUMMARY"))).toEqual(["SUMMARY:Atelier du jeudi", "SUMMARY;LANGUAGE=fr:Atelier (après-midi)"]);
    expect(after.some((l) => /^(CONFERENCE|STATUS)[;:]/.test(l))).toBe(false);
    const listed = await service.getEvent("perso/atelier.ics");
    expect(listed.ok && listed.value.meetingUrl).toBe("https://visio.example.test/atelier-42");
  });
});
