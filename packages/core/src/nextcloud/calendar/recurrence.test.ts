// Recurrence rules, their expansion in civil time, and the events of one object over a range.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { couleurParDefaut, eventsFromIcs } from "./events";
import { expandRecurrence, MAX_OCCURRENCES, parseRecurrenceRule, type ExpansionInput } from "./recurrence";

const ms = (iso: string) => Date.parse(iso);
const iso = (value: number) => new Date(value).toISOString();

function expand(start: string, rule: string, from: string, to: string, options: Partial<ExpansionInput> = {}): string[] {
  const parsed = parseRecurrenceRule(rule);
  if (!parsed) throw new Error(`no rule: ${rule}`);
  return expandRecurrence({
    startMs: ms(start),
    endMs: ms(start) + 3_600_000,
    rule: parsed,
    zone: "Europe/Paris",
    exceptionMs: [],
    fromMs: ms(from),
    toMs: ms(to),
    ...options,
  }).map((o) => iso(o.startMs));
}

describe("recurrence rules", () => {
  it("reads the parts it applies and skips the rest", () => {
    expect(parseRecurrenceRule(" freq=weekly ; INTERVAL=0;COUNT=-2;BYDAY=MO,-1FR,+2TU,XX,5;BYMONTHDAY=0,31,-1,x;UNTIL=20261231;WKST=SU;junk")).toEqual({
      freq: "WEEKLY",
      interval: 1,
      count: null,
      untilMs: ms("2026-12-31T23:59:59.999Z"),
      byDay: [
        { weekday: 1, ordinal: null },
        { weekday: 5, ordinal: -1 },
        { weekday: 2, ordinal: 2 },
      ],
      byMonthDay: [31, -1],
      byMonth: [],
      bySetPos: [],
    });
    expect(parseRecurrenceRule("FREQ=HOURLY")).toBeNull();
    expect(parseRecurrenceRule("INTERVAL=2")).toBeNull();
    expect(parseRecurrenceRule("FREQ=DAILY;UNTIL=20260105T120000Z")?.untilMs).toBe(ms("2026-01-05T12:00:00Z"));
  });
});

describe("expansion", () => {
  it("keeps a weekly 09:00 series at 09:00 civil time across both clock changes", () => {
    const starts = expand("2026-03-20T08:00:00Z", "FREQ=WEEKLY", "2026-03-01T00:00:00Z", "2026-04-05T00:00:00Z");
    expect(starts).toEqual(["2026-03-20T08:00:00.000Z", "2026-03-27T08:00:00.000Z", "2026-04-03T07:00:00.000Z"]);
    const autumn = expand("2026-10-16T07:00:00Z", "FREQ=WEEKLY", "2026-10-01T00:00:00Z", "2026-11-01T00:00:00Z");
    expect(autumn).toEqual(["2026-10-16T07:00:00.000Z", "2026-10-23T07:00:00.000Z", "2026-10-30T08:00:00.000Z"]);
  });

  it.each([
    {
      name: "BYMONTHDAY=31 skips months of 30 days",
      start: "2026-01-31T08:00:00Z",
      rule: "FREQ=MONTHLY;BYMONTHDAY=31",
      range: ["2026-01-01T00:00:00Z", "2026-06-01T00:00:00Z"],
      days: ["2026-01-31", "2026-03-31", "2026-05-31"],
    },
    {
      name: "BYDAY=-1FR gives the last Friday",
      start: "2026-01-30T08:00:00Z",
      rule: "FREQ=MONTHLY;BYDAY=-1FR;COUNT=3",
      range: ["2026-01-01T00:00:00Z", "2027-01-01T00:00:00Z"],
      days: ["2026-01-30", "2026-02-27", "2026-03-27"],
    },
    {
      name: "BYDAY=2TU gives the second Tuesday, a fifth Monday only where there is one",
      start: "2026-01-13T08:00:00Z",
      rule: "FREQ=MONTHLY;BYDAY=2TU,5MO",
      range: ["2026-01-01T00:00:00Z", "2026-04-01T00:00:00Z"],
      days: ["2026-01-13", "2026-02-10", "2026-03-10", "2026-03-30"],
    },
    {
      name: "COUNT=3 with an exception on the second yields two",
      start: "2026-02-02T08:00:00Z",
      rule: "FREQ=DAILY;COUNT=3",
      range: ["2026-01-01T00:00:00Z", "2027-01-01T00:00:00Z"],
      exceptions: ["2026-02-03T08:00:00Z"],
      days: ["2026-02-02", "2026-02-04"],
    },
    {
      name: "UNTIL as a date includes an occurrence on that day",
      start: "2026-02-02T20:00:00Z",
      rule: "FREQ=DAILY;UNTIL=20260204",
      range: ["2026-01-01T00:00:00Z", "2027-01-01T00:00:00Z"],
      days: ["2026-02-02", "2026-02-03", "2026-02-04"],
    },
    {
      name: "WEEKLY with BYDAY and INTERVAL=2, from the week of the start",
      start: "2026-02-04T08:00:00Z",
      rule: "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE",
      range: ["2026-02-01T00:00:00Z", "2026-03-01T00:00:00Z"],
      days: ["2026-02-04", "2026-02-16", "2026-02-18"],
    },
    {
      name: "YEARLY on 29 February keeps only leap years",
      start: "2024-02-29T08:00:00Z",
      rule: "FREQ=YEARLY",
      range: ["2024-01-01T00:00:00Z", "2029-01-01T00:00:00Z"],
      days: ["2024-02-29", "2028-02-29"],
    },
    {
      name: "BYSETPOS=-1 over the weekdays gives the last weekday of each month",
      start: "2026-01-30T08:00:00Z",
      rule: "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1",
      range: ["2026-01-01T00:00:00Z", "2026-06-01T00:00:00Z"],
      days: ["2026-01-30", "2026-02-27", "2026-03-31", "2026-04-30", "2026-05-29"],
    },
    {
      name: "BYSETPOS=2,-2 picks from both ends of the month's set",
      start: "2026-01-06T08:00:00Z",
      rule: "FREQ=MONTHLY;BYDAY=TU;BYSETPOS=2,-2;COUNT=4",
      range: ["2026-01-01T00:00:00Z", "2027-01-01T00:00:00Z"],
      days: ["2026-01-06", "2026-01-13", "2026-01-20", "2026-02-10"],
    },
    {
      name: "BYDAY with BYMONTHDAY keeps the days both name (Friday the 13th)",
      start: "2026-02-13T08:00:00Z",
      rule: "FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13;COUNT=3",
      range: ["2026-01-01T00:00:00Z", "2028-01-01T00:00:00Z"],
      days: ["2026-02-13", "2026-03-13", "2026-11-13"],
    },
    {
      name: "YEARLY with BYMONTH and an ordinal BYDAY counts within each month",
      start: "2026-03-29T08:00:00Z",
      rule: "FREQ=YEARLY;BYMONTH=3,10;BYDAY=-1SU;COUNT=4",
      range: ["2026-01-01T00:00:00Z", "2029-01-01T00:00:00Z"],
      days: ["2026-03-29", "2026-10-25", "2027-03-28", "2027-10-31"],
    },
    {
      name: "YEARLY with an ordinal BYDAY and no BYMONTH counts within the year",
      start: "2026-05-18T08:00:00Z",
      rule: "FREQ=YEARLY;BYDAY=20MO;COUNT=2",
      range: ["2026-01-01T00:00:00Z", "2028-01-01T00:00:00Z"],
      days: ["2026-05-18", "2027-05-17"],
    },
    {
      name: "DAILY with BYDAY keeps the weekdays only, and BYMONTH limits a weekly rule",
      start: "2026-01-30T08:00:00Z",
      rule: "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;BYMONTH=1,2;COUNT=4",
      range: ["2026-01-01T00:00:00Z", "2027-01-01T00:00:00Z"],
      days: ["2026-01-30", "2026-02-02", "2026-02-03", "2026-02-04"],
    },
    {
      name: "WEEKLY limited by BYMONTH skips the other months",
      start: "2026-06-24T08:00:00Z",
      rule: "FREQ=WEEKLY;BYMONTH=6,8",
      range: ["2026-06-01T00:00:00Z", "2026-08-12T00:00:00Z"],
      days: ["2026-06-24", "2026-08-05"],
    },
    {
      name: "a far range is reached directly and counts nothing before it",
      start: "2000-01-03T08:00:00Z",
      rule: "FREQ=DAILY;INTERVAL=3",
      range: ["2026-06-01T00:00:00Z", "2026-06-08T00:00:00Z"],
      days: ["2026-06-03", "2026-06-06"],
    },
  ])("$name", ({ start, rule, range, exceptions, days }) => {
    const starts = expand(start, rule, range[0]!, range[1]!, { exceptionMs: (exceptions ?? []).map(ms) });
    expect(starts.map((s) => s.slice(0, 10))).toEqual(days);
  });

  it("returns an occurrence starting exactly at the range end, and bounds the occurrences", () => {
    expect(expand("2026-02-02T08:00:00Z", "FREQ=DAILY", "2026-02-03T09:00:00Z", "2026-02-04T08:00:00Z")).toEqual(["2026-02-04T08:00:00.000Z"]);
    expect(expand("2026-01-01T08:00:00Z", "FREQ=DAILY", "2026-01-01T00:00:00Z", "2030-01-01T00:00:00Z")).toHaveLength(MAX_OCCURRENCES);
  });
});

function series(...extra: string[]): string {
  return [
    "BEGIN:VCALENDAR",
    "BEGIN:VEVENT",
    "UID:s1",
    "DTSTART;TZID=Europe/Paris:20260302T090000",
    "DTEND;TZID=Europe/Paris:20260302T100000",
    "SUMMARY:Hebdo",
    "RRULE:FREQ=WEEKLY;COUNT=5",
    ...extra,
    "END:VEVENT",
  ].join("\r\n");
}

function override(recurrenceId: string, start: string, summary: string): string {
  return ["BEGIN:VEVENT", "UID:s1", `RECURRENCE-ID:${recurrenceId}`, `DTSTART:${start}`, "DURATION:PT1H", `SUMMARY:${summary}`, "END:VEVENT"].join("\r\n");
}

const MARCH = { fromMs: ms("2026-03-01T00:00:00Z"), toMs: ms("2026-04-30T00:00:00Z") };

describe("events of one object", () => {
  it("names the first occurrence by the series id and the others by their date", () => {
    const events = eventsFromIcs(`${series()}\r\nEND:VCALENDAR`, "perso", "s1.ics", "Europe/Paris", MARCH);
    expect(events.map((e) => [e.id, e.start, e.recurrenceRule])).toEqual([
      ["perso/s1.ics", "2026-03-02T08:00:00.000Z", "FREQ=WEEKLY;COUNT=5"],
      ["perso/s1.ics::2026-03-09", "2026-03-09T08:00:00.000Z", "FREQ=WEEKLY;COUNT=5"],
      ["perso/s1.ics::2026-03-16", "2026-03-16T08:00:00.000Z", "FREQ=WEEKLY;COUNT=5"],
      ["perso/s1.ics::2026-03-23", "2026-03-23T08:00:00.000Z", "FREQ=WEEKLY;COUNT=5"],
      ["perso/s1.ics::2026-03-30", "2026-03-30T07:00:00.000Z", "FREQ=WEEKLY;COUNT=5"],
    ]);
  });

  it("shows a moved occurrence where it now stands, named by the date it replaces, even onto another occurrence's day", () => {
    const ics = [
      series("EXDATE;TZID=Europe/Paris:20260323T090000"),
      override("20260309T080000Z", "20260316T140000Z", "Déplacée sur le 16"),
      override("20260330T070000Z", "20260601T070000Z", "Repoussée en juin"),
      "END:VCALENDAR",
    ].join("\r\n");
    const events = eventsFromIcs(ics, "perso", "s1.ics", "Europe/Paris", MARCH);
    expect(events.map((e) => [e.id, e.title, e.start])).toEqual([
      ["perso/s1.ics", "Hebdo", "2026-03-02T08:00:00.000Z"],
      ["perso/s1.ics::2026-03-16", "Hebdo", "2026-03-16T08:00:00.000Z"],
      ["perso/s1.ics::2026-03-09", "Déplacée sur le 16", "2026-03-16T14:00:00.000Z"],
    ]);
    const june = eventsFromIcs(ics, "perso", "s1.ics", "Europe/Paris", { fromMs: ms("2026-06-01T00:00:00Z"), toMs: ms("2026-06-02T00:00:00Z") });
    expect(june.map((e) => [e.id, e.title])).toEqual([["perso/s1.ics::2026-03-30", "Repoussée en juin"]]);
  });

  it("tells apart occurrences sharing a day (an extra date on a rule's day, two extra dates), keeping the date where it is alone", () => {
    const ics = readFileSync(join(import.meta.dirname, "../fixtures/written-elsewhere/google-rdate-same-day.ics"), "utf8");
    const october = { fromMs: ms("2026-10-01T00:00:00Z"), toMs: ms("2026-11-01T00:00:00Z") };
    const listed = eventsFromIcs(ics, "perso", "r.ics", "Europe/Paris", october).map((e) => [e.id, e.start]);
    expect(listed.sort((a, b) => a[1]!.localeCompare(b[1]!))).toEqual([
      ["perso/r.ics", "2026-10-05T07:00:00.000Z"],
      ["perso/r.ics::2026-10-12T07:00:00Z", "2026-10-12T07:00:00.000Z"],
      ["perso/r.ics::2026-10-12T13:00:00Z", "2026-10-12T13:00:00.000Z"],
      ["perso/r.ics::2026-10-14T07:00:00Z", "2026-10-14T07:00:00.000Z"],
      ["perso/r.ics::2026-10-14T14:00:00Z", "2026-10-14T14:00:00.000Z"],
      ["perso/r.ics::2026-10-19", "2026-10-19T07:00:00.000Z"],
      ["perso/r.ics::2026-10-26", "2026-10-26T08:00:00.000Z"],
    ]);
    // A range that cuts the day still names its occurrence as the whole listing does.
    const afternoon = { fromMs: ms("2026-10-12T12:00:00Z"), toMs: ms("2026-10-12T16:00:00Z") };
    expect(eventsFromIcs(ics, "perso", "r.ics", "Europe/Paris", afternoon).map((e) => e.id)).toEqual(["perso/r.ics::2026-10-12T13:00:00Z"]);
    // A moved extra date keeps the name of the one it replaces, wherever it now stands.
    const moved = ics.replace(
      "END:VCALENDAR",
      "BEGIN:VEVENT\r\nUID:7h2k9m4n1p6q3r8s5t0u2v7w4x@google.com\r\nRECURRENCE-ID;TZID=Europe/Paris:20261012T150000\r\n" +
        "DTSTART;TZID=Europe/Paris:20261103T150000\r\nDTEND;TZID=Europe/Paris:20261103T160000\r\nSUMMARY:Revue décalée\r\nEND:VEVENT\r\nEND:VCALENDAR",
    );
    const november = { fromMs: ms("2026-11-01T00:00:00Z"), toMs: ms("2026-11-08T00:00:00Z") };
    expect(eventsFromIcs(moved, "perso", "r.ics", "Europe/Paris", november).map((e) => [e.id, e.title])).toEqual([
      ["perso/r.ics::2026-10-12T13:00:00Z", "Revue décalée"],
    ]);
  });

  it("lists a single event touching the range, not one starting exactly at its end", () => {
    const single = "BEGIN:VEVENT\r\nUID:x\r\nDTSTART:20260310T090000Z\r\nDTEND:20260310T100000Z\r\nEND:VEVENT";
    expect(eventsFromIcs(single, "c", "x.ics", "UTC", MARCH).map((e) => e.id)).toEqual(["c/x.ics"]);
    expect(eventsFromIcs(single, "c", "x.ics", "UTC", { fromMs: 0, toMs: ms("2026-03-10T09:00:00Z") })).toEqual([]);
    expect(eventsFromIcs(single, "c", "x.ics", "UTC", { fromMs: ms("2026-03-10T10:00:00Z"), toMs: ms("2026-03-11T00:00:00Z") })).toEqual([]);
  });

  it("gives each calendar name one lasting fallback colour of the palette", () => {
    const palette = ["#2D91D9", "#99211F", "#D47E1D", "#34A75F", "#C6453F"];
    for (const name of ["Personnel", "Équipe", ""]) {
      expect(palette).toContain(couleurParDefaut(name));
      expect(couleurParDefaut(name)).toBe(couleurParDefaut(name));
    }
  });
});
