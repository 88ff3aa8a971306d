// Time-zone behaviour with the machine's own zone and a fixed clock, across both clock changes of
// Paris. Run by one test file per zone, each setting TZ before anything reads the clock.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createNextcloudClient, type FetchFunction } from "../client";
import { readEvents } from "../ical/events";
import { parseContentLine, unfoldLines } from "../ical/lines";
import { civilInZone, localTimeZone, parseICalTime } from "../ical/time";
import { buildICalendar } from "../ical/writer";
import { buildTodoCalendar } from "../vtodo/todo";
import { eventsFromIcs } from "./events";
import { createNextcloudCalendarService } from "./service";

export type MachineZone = "Europe/Paris" | "America/Martinique";

interface ZoneExpectations {
  /** getTimezoneOffset in January and in July. */
  readonly offsets: readonly [number, number];
  /** Floating 09:00 the day after each change, as UTC. */
  readonly floatingNine: readonly [string, string];
  /** Ids of a weekly series at 00:30 Paris time, on Sundays around the spring change. */
  readonly midnightIds: readonly string[];
  /** The machine's civil time at each fixed clock instant. */
  readonly clocks: readonly (readonly [string, string])[];
  /** The first free working slot on the Monday after each change. */
  readonly firstSlots: readonly [string, string];
  /** A whole-day due date written for 2026-10-25T23:30:00Z. */
  readonly dueDate: string;
}

const EXPECTED: Readonly<Record<MachineZone, ZoneExpectations>> = {
  "Europe/Paris": {
    offsets: [-60, -120],
    floatingNine: ["2026-03-30T07:00:00.000Z", "2026-10-26T08:00:00.000Z"],
    midnightIds: ["s.ics", "s.ics::2026-03-29", "s.ics::2026-04-05"],
    clocks: [
      ["2026-03-29T00:59:59Z", "2026-03-29 01:59:59"],
      ["2026-03-29T01:00:00Z", "2026-03-29 03:00:00"],
      ["2026-10-25T00:59:59Z", "2026-10-25 02:59:59"],
      ["2026-10-25T01:00:00Z", "2026-10-25 02:00:00"],
    ],
    firstSlots: ["2026-03-30T06:00:00.000Z", "2026-10-26T07:00:00.000Z"],
    dueDate: "20261026",
  },
  "America/Martinique": {
    offsets: [240, 240],
    floatingNine: ["2026-03-30T13:00:00.000Z", "2026-10-26T13:00:00.000Z"],
    midnightIds: ["s.ics", "s.ics::2026-03-28", "s.ics::2026-04-04"],
    clocks: [
      ["2026-03-29T00:59:59Z", "2026-03-28 20:59:59"],
      ["2026-03-29T01:00:00Z", "2026-03-28 21:00:00"],
      ["2026-10-25T00:59:59Z", "2026-10-24 20:59:59"],
      ["2026-10-25T01:00:00Z", "2026-10-24 21:00:00"],
    ],
    firstSlots: ["2026-03-30T12:00:00.000Z", "2026-10-26T12:00:00.000Z"],
    dueDate: "20261025",
  },
};

function civilText(ms: number, zone: string): string {
  const c = civilInZone(ms, zone);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${c.year}-${two(c.month)}-${two(c.day)} ${two(c.hour)}:${two(c.minute)}:${two(c.second)}`;
}

/** Answers the discovery with one writable calendar and keeps what is PUT. */
function recordingServer(stored = ""): { fetch: FetchFunction; puts: string[] } {
  const puts: string[] = [];
  const calendar =
    '<d:multistatus xmlns:d="DAV:" xmlns:cal="urn:ietf:params:xml:ns:caldav"><d:response><d:href>/remote.php/dav/calendars/anne/perso/</d:href>' +
    '<d:propstat><d:prop><d:resourcetype><cal:calendar/></d:resourcetype><cal:supported-calendar-component-set><cal:comp name="VEVENT"/></cal:supported-calendar-component-set>' +
    "<d:current-user-privilege-set><d:privilege><d:all/></d:privilege></d:current-user-privilege-set></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>";
  const fetch: FetchFunction = async (_url, init) => {
    if (init.method === "PROPFIND") return new Response(calendar, { status: 207 });
    if (init.method === "REPORT") return new Response('<d:multistatus xmlns:d="DAV:"/>', { status: 207 });
    if (init.method === "PUT") puts.push(String(init.body));
    if ((init.method ?? "GET") === "GET" && stored !== "") return new Response(stored, { status: 200, headers: { etag: '"0"' } });
    return new Response("", { status: 201, headers: { etag: '"1"' } });
  };
  return { fetch, puts };
}

function line(text: string, name: string): string | undefined {
  return unfoldLines(text).find((l) => parseContentLine(l)?.name === name);
}

export function timeZoneSuite(zone: MachineZone): void {
  const expected = EXPECTED[zone];

  describe(`with the machine in ${zone}`, () => {
    beforeEach(() => {
      vi.useFakeTimers({ toFake: ["Date"] });
    });
    afterEach(() => {
      vi.useRealTimers();
    });

    it("really runs in that zone", () => {
      expect(process.env.TZ).toBe(zone);
      expect(localTimeZone()).toBe(zone);
      expect([new Date("2026-01-15T12:00:00Z").getTimezoneOffset(), new Date("2026-07-15T12:00:00Z").getTimezoneOffset()]).toEqual(expected.offsets);
    });

    it("reads the machine's civil time at a fixed clock on both sides of each change", () => {
      for (const [instant, civil] of expected.clocks) {
        vi.setSystemTime(new Date(instant));
        expect(civilText(Date.now(), localTimeZone())).toBe(civil);
      }
    });

    it("reads floating times in the machine's zone and zoned ones in their own", () => {
      expect([parseICalTime("20260330T090000")?.iso, parseICalTime("20261026T090000")?.iso]).toEqual(expected.floatingNine);
      const zoned = readEvents("BEGIN:VEVENT\r\nUID:z\r\nDTSTART;TZID=Europe/Paris:20261026T090000\r\nEND:VEVENT");
      expect(zoned[0]?.start).toEqual({ iso: "2026-10-26T08:00:00.000Z", date: false, timeZone: "Europe/Paris", floating: false });
    });

    it("names occurrences by their date in the machine's zone", () => {
      const ics = "BEGIN:VEVENT\r\nUID:s\r\nDTSTART;TZID=Europe/Paris:20260322T003000\r\nDURATION:PT30M\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nEND:VEVENT";
      const events = eventsFromIcs(ics, "c", "s.ics", localTimeZone(), { fromMs: Date.parse("2026-03-01T00:00:00Z"), toMs: Date.parse("2026-05-01T00:00:00Z") });
      expect(events.map((e) => e.id.slice(2))).toEqual(expected.midnightIds);
      expect(events.map((e) => e.start)).toEqual(["2026-03-21T23:30:00.000Z", "2026-03-28T23:30:00.000Z", "2026-04-04T22:30:00.000Z"]);
    });

    it("moves one occurrence named by its date in the machine's zone, across the spring change", async () => {
      const ics = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:s\r\nDTSTART;TZID=Europe/Paris:20260322T003000\r\nDURATION:PT30M\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
      const server = recordingServer(ics);
      const service = createNextcloudCalendarService(
        createNextcloudClient({ server: "https://cloud.example", username: "anne", authorization: "Basic x", fetch: server.fetch }),
      );
      const id = `perso/${expected.midnightIds[2]}`;
      const moved = await service.updateEvent(id, { start: "2026-04-05T08:00:00Z", end: "2026-04-05T08:30:00Z" });
      expect(moved.ok && [moved.value.id, moved.value.start]).toEqual([id, "2026-04-05T08:00:00.000Z"]);
      const components = server.puts[0]!.split("BEGIN:VEVENT");
      expect(components).toHaveLength(3);
      expect(line(components[2]!, "RECURRENCE-ID")).toBe("RECURRENCE-ID:20260404T223000Z");
      expect(line(components[1]!, "RRULE")).toBe("RRULE:FREQ=WEEKLY;COUNT=3");
    });

    it("writes a new series anchored in the machine's zone, stamped by the clock, across both changes", async () => {
      for (const [instant] of expected.clocks) {
        vi.setSystemTime(new Date(instant));
        const server = recordingServer();
        const service = createNextcloudCalendarService(
          createNextcloudClient({ server: "https://cloud.example", username: "anne", authorization: "Basic x", fetch: server.fetch }),
        );
        const start = new Date(Date.now() + 3_600_000).toISOString();
        const end = new Date(Date.now() + 7_200_000).toISOString();
        const created = await service.createEvent({ calendarId: "perso", title: "Série", start, end, recurrenceRule: "FREQ=WEEKLY" });
        expect(created.ok && created.value.createdAt).toBe(new Date(instant).toISOString());
        const text = server.puts[0]!;
        const stamp = instant.replace(/[-:]/g, "").replace(".000", "");
        expect(line(text, "DTSTAMP")).toBe(`DTSTAMP:${stamp}`);
        expect(line(text, "DTSTART")).toBe(`DTSTART;TZID=${zone}:${civilText(Date.parse(start), zone).replace(/[-:]/g, "").replace(" ", "T")}`);
        expect(readEvents(text)[0]?.start.iso).toBe(new Date(Math.floor(Date.parse(start) / 1000) * 1000).toISOString());
      }
    });

    it("writes whole days and whole-day due dates as dates of the machine's zone", () => {
      const day = buildICalendar({ uid: "d", summary: "Jour", start: "2026-10-25T23:30:00Z", end: "2026-10-26T23:30:00Z", allDay: true, dtstamp: "2026-10-01T00:00:00Z" });
      expect(line(day, "DTSTART")).toBe(`DTSTART;VALUE=DATE:${expected.dueDate}`);
      const todo = buildTodoCalendar({
        uid: "t",
        summary: "Rendre le rapport",
        description: null,
        status: "NEEDS-ACTION",
        priority: 0,
        due: "2026-10-25T23:30:00Z",
        dueAllDay: true,
        completed: null,
        percentComplete: null,
        parentUid: null,
        recurrenceRule: null,
        reminders: [],
        assignee: null,
        origin: null,
        created: null,
        dtstamp: "2026-10-01T00:00:00Z",
      });
      expect(line(todo, "DUE")).toBe(`DUE;VALUE=DATE:${expected.dueDate}`);
    });

    it("opens working hours at 08:00 of the machine's zone after each change", async () => {
      const server = recordingServer();
      const service = createNextcloudCalendarService(
        createNextcloudClient({ server: "https://cloud.example", username: "anne", authorization: "Basic x", fetch: server.fetch }),
      );
      const firsts: string[] = [];
      for (const monday of ["2026-03-30", "2026-10-26"]) {
        const slots = await service.findFreeSlots({ from: `${monday}T00:00:00Z`, to: `${monday}T23:59:00Z`, durationMinutes: 60 });
        firsts.push(slots.ok ? (slots.value[0]?.start ?? "") : "");
      }
      expect(firsts).toEqual(expected.firstSlots);
    });
  });
}
