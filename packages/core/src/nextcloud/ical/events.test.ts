// Time values, VEVENT reading and writing, with explicit zones (the machine's zone is tested apart).
import { describe, expect, it } from "vitest";
import { readEvents } from "./events";
import { parseContentLine, unfoldLines } from "./lines";
import {
  civilInZone,
  extractTimeZoneComponents,
  formatDateOnly,
  formatLocalDateTime,
  formatUtcDateTime,
  instantFromCivil,
  isKnownTimeZone,
  parseDuration,
  parseICalTime,
} from "./time";
import { buildICalendar, draftFromEvent, type ICalEventDraft } from "./writer";

const PARIS = { defaultTimeZone: "Europe/Paris" };

function calendar(...lines: string[]): string {
  return ["BEGIN:VCALENDAR", "VERSION:2.0", ...lines, "END:VCALENDAR", ""].join("\r\n");
}

function event(...lines: string[]): string {
  return calendar("BEGIN:VEVENT", "UID:e1", ...lines, "END:VEVENT");
}

describe("time values", () => {
  it.each([
    { raw: "20260328T090000", params: { TZID: "Europe/Paris" }, iso: "2026-03-28T08:00:00.000Z", zone: "Europe/Paris", floating: false },
    { raw: "20260330T090000", params: { TZID: "Europe/Paris" }, iso: "2026-03-30T07:00:00.000Z", zone: "Europe/Paris", floating: false },
    { raw: "20261024T090000", params: { TZID: "Europe/Paris" }, iso: "2026-10-24T07:00:00.000Z", zone: "Europe/Paris", floating: false },
    { raw: "20261026T090000", params: { TZID: "Europe/Paris" }, iso: "2026-10-26T08:00:00.000Z", zone: "Europe/Paris", floating: false },
    { raw: "20260329T023000", params: { TZID: "Europe/Paris" }, iso: "2026-03-29T01:30:00.000Z", zone: "Europe/Paris", floating: false },
    { raw: "20260715T090000", params: { TZID: "America/Martinique" }, iso: "2026-07-15T13:00:00.000Z", zone: "America/Martinique", floating: false },
    { raw: "20260715T090000", params: { TZID: "W. Europe Standard Time" }, iso: "2026-07-15T07:00:00.000Z", zone: "Europe/Berlin", floating: false, tzid: "W. Europe Standard Time" },
    { raw: "20260715T090000", params: { TZID: "Nowhere/Unknown" }, iso: "2026-07-15T07:00:00.000Z", zone: "Europe/Paris", floating: false, tzid: "Nowhere/Unknown" },
    { raw: "20260715t090000z", params: { TZID: "America/Martinique" }, iso: "2026-07-15T09:00:00.000Z", zone: "UTC", floating: false },
    { raw: "20260715T090000", params: {}, iso: "2026-07-15T07:00:00.000Z", zone: "Europe/Paris", floating: true },
  ])("$raw with $params.TZID reads as $iso", ({ raw, params, iso, zone, floating, tzid }) => {
    expect(parseICalTime(raw, params as Record<string, string>, PARIS)).toEqual({ iso, date: false, timeZone: zone, floating, ...(tzid ? { tzid } : {}) });
  });

  it("reads dates as midnight of the zone, and refuses other forms", () => {
    expect(parseICalTime("20261225", {}, PARIS)).toEqual({ iso: "2026-12-24T23:00:00.000Z", date: true, timeZone: "Europe/Paris", floating: true });
    for (const raw of ["", "2026-12-25", "20261325", "20261225T250000", "20261225T1000", "0000000"]) {
      expect(parseICalTime(raw, {}, PARIS)).toBeUndefined();
    }
  });

  it.each([
    ["-PT15M", -900_000],
    ["PT0S", 0],
    ["P1W", 604_800_000],
    ["+P1DT2H3M4S", 93_784_000],
    ["P", undefined],
    ["PT", undefined],
    ["15M", undefined],
  ])("duration %s is %s ms", (text, ms) => {
    expect(parseDuration(text)).toBe(ms);
  });

  it("converts between instants and civil times on both sides of the changes", () => {
    expect(civilInZone("2026-10-25T00:30:00Z", "Europe/Paris")).toMatchObject({ hour: 2, minute: 30, weekday: 0 });
    expect(civilInZone("2026-10-25T01:30:00Z", "Europe/Paris")).toMatchObject({ hour: 2, minute: 30 });
    expect(instantFromCivil({ year: 2026, month: 3, day: 29, hour: 3 }, "Europe/Paris")).toBe(Date.parse("2026-03-29T01:00:00Z"));
    expect(civilInZone("2026-07-01T00:00:00Z", "Nowhere/Unknown")).toMatchObject({ hour: 0 });
    expect(isKnownTimeZone("Nowhere/Unknown")).toBe(false);
    expect(formatUtcDateTime("2026-07-01T07:05:09.500Z")).toBe("20260701T070509Z");
    expect(formatLocalDateTime("2026-07-01T07:05:09Z", "America/Martinique")).toBe("20260701T030509");
    expect(formatDateOnly("2026-07-01T23:30:00Z", "Europe/Paris")).toBe("20260702");
  });
});

describe("reading events", () => {
  it("reads a full event with attendees, organizer, alarms, exceptions and a conference", () => {
    const [read] = readEvents(
      event(
        "DTSTART;TZID=Europe/Paris:20260903T090000",
        "DTEND;TZID=Europe/Paris:20260903T100000",
        "SUMMARY:Point\\, hebdo",
        "DESCRIPTION:",
        "LOCATION:Salle 2 <https://visio.example/abc?x=1> et plus",
        "RRULE:FREQ=WEEKLY;COUNT=4 ",
        "EXDATE;TZID=Europe/Paris:20260910T090000,20260917T090000",
        "ORGANIZER;CN=Anne:MAILTO:anne@example.fr",
        "ATTENDEE;CN=\" Bob \";PARTSTAT=accepted:mailto:bob@example.fr",
        "ATTENDEE;ROLE=OPT-PARTICIPANT:mailto: carla@example.fr ",
        "ATTENDEE:mailto:",
        "STATUS:TENTATIVE",
        "SEQUENCE:x",
        "DTSTAMP:20260901T080000Z",
        "BEGIN:VALARM",
        "ACTION:EMAIL",
        "TRIGGER:-PT15M",
        "END:VALARM",
        "BEGIN:VALARM",
        "TRIGGER;RELATED=END:PT0S",
        "END:VALARM",
        "BEGIN:VALARM",
        "TRIGGER;VALUE=DATE-TIME:20260903T063000Z",
        "END:VALARM",
        "BEGIN:VALARM",
        "TRIGGER:soon",
        "END:VALARM",
      ),
      PARIS,
    );
    expect(read).toMatchObject({
      uid: "e1",
      summary: "Point, hebdo",
      location: "Salle 2 <https://visio.example/abc?x=1> et plus",
      conferenceUrl: "https://visio.example/abc?x=1",
      start: { iso: "2026-09-03T07:00:00.000Z" },
      end: { iso: "2026-09-03T08:00:00.000Z" },
      allDay: false,
      recurrenceRule: "FREQ=WEEKLY;COUNT=4",
      exceptionDates: ["2026-09-10T07:00:00.000Z", "2026-09-17T07:00:00.000Z"],
      recurrenceId: null,
      organizer: { email: "anne@example.fr", name: "Anne", partstat: "NEEDS-ACTION", optional: false },
      attendees: [
        { email: "bob@example.fr", name: "Bob", partstat: "ACCEPTED", optional: false },
        { email: "carla@example.fr", partstat: "NEEDS-ACTION", optional: true },
      ],
      alarms: [
        { minutesBefore: 15, email: true },
        { minutesBefore: -60, email: false },
        { minutesBefore: 30, email: false },
      ],
      status: "tentative",
      sequence: 0,
      lastModified: "2026-09-01T08:00:00.000Z",
    });
    expect(read!.description).toBeUndefined();
    expect(read!.unknownComponents).toEqual(["BEGIN:VALARM", "TRIGGER:soon", "END:VALARM"]);
  });

  it.each([
    { name: "a whole day without end lasts one day", lines: ["DTSTART;VALUE=DATE:20261225"], start: "2026-12-24T23:00:00.000Z", end: "2026-12-25T23:00:00.000Z", allDay: true },
    { name: "a timed one without end lasts nothing", lines: ["DTSTART:20261225T100000Z"], start: "2026-12-25T10:00:00.000Z", end: "2026-12-25T10:00:00.000Z", allDay: false },
    { name: "a duration gives the end", lines: ["DTSTART:20261225T100000Z", "DURATION:PT90M"], start: "2026-12-25T10:00:00.000Z", end: "2026-12-25T11:30:00.000Z", allDay: false },
    { name: "VALUE=DATE with a time is whole day", lines: ["DTSTART;VALUE=DATE:20261225T100000Z"], start: "2026-12-25T10:00:00.000Z", end: "2026-12-26T10:00:00.000Z", allDay: true },
  ])("$name", ({ lines, start, end, allDay }) => {
    expect(readEvents(event(...lines), PARIS)[0]).toMatchObject({ start: { iso: start }, end: { iso: end }, allDay });
  });

  it("skips events without uid or readable start, reads redefined occurrences and nested events", () => {
    const events = readEvents(
      calendar(
        "BEGIN:VEVENT",
        "DTSTART:20260101T100000Z",
        "END:VEVENT",
        "BEGIN:VEVENT",
        "UID:x",
        "DTSTART:someday",
        "END:VEVENT",
        "BEGIN:VEVENT",
        "UID:s",
        "RECURRENCE-ID:20260108T100000Z",
        "DTSTART:20260109T100000Z",
        "END:VEVENT",
      ),
      PARIS,
    );
    expect(events.map((e) => [e.uid, e.recurrenceId?.iso])).toEqual([["s", "2026-01-08T10:00:00.000Z"]]);
  });
});

const DRAFT: ICalEventDraft = {
  uid: "u1",
  summary: "Réunion; budget, 2026",
  description: "Ligne 1\nLigne 2",
  location: "Salle A",
  start: "2026-03-27T08:00:00.000Z",
  end: "2026-03-27T09:00:00.000Z",
  allDay: false,
  timeZone: "Europe/Paris",
  dtstamp: "2026-03-01T10:00:00.000Z",
  created: "2026-02-01T10:00:00.000Z",
};

function vevent(text: string): string[] {
  const lines = unfoldLines(text);
  return lines.slice(lines.indexOf("BEGIN:VEVENT"), lines.indexOf("END:VEVENT") + 1);
}

describe("writing events", () => {
  it("writes a single event in UTC, escaped, folded, CRLF-terminated, deterministic with a stamp", () => {
    const text = buildICalendar(DRAFT);
    expect(text.endsWith("END:VCALENDAR\r\n")).toBe(true);
    expect(text.split("\r\n").slice(0, 4)).toEqual(["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//NorvelSuite//Agenda NorvelCloud//FR", "CALSCALE:GREGORIAN"]);
    expect(vevent(text)).toEqual([
      "BEGIN:VEVENT",
      "UID:u1",
      "DTSTAMP:20260301T100000Z",
      "DTSTART:20260327T080000Z",
      "DTEND:20260327T090000Z",
      "SUMMARY:Réunion\\; budget\\, 2026",
      "DESCRIPTION:Ligne 1\\nLigne 2",
      "LOCATION:Salle A",
      "STATUS:CONFIRMED",
      "SEQUENCE:0",
      "CREATED:20260201T100000Z",
      "LAST-MODIFIED:20260301T100000Z",
      "END:VEVENT",
    ]);
    expect(buildICalendar(DRAFT)).toBe(text);
  });

  it("anchors a recurring timed event in its zone, exceptions included, and writes whole days as dates", () => {
    const recurring = vevent(
      buildICalendar({ ...DRAFT, recurrenceRule: " FREQ=WEEKLY;BYDAY=FR ", exceptionDates: ["2026-04-03T07:00:00.000Z"] }),
    );
    expect(recurring.filter((l) => /^(DTSTART|DTEND|RRULE|EXDATE)/.test(l))).toEqual([
      "DTSTART;TZID=Europe/Paris:20260327T090000",
      "DTEND;TZID=Europe/Paris:20260327T100000",
      "RRULE:FREQ=WEEKLY;BYDAY=FR",
      "EXDATE;TZID=Europe/Paris:20260403T090000",
    ]);
    const utcSeries = vevent(buildICalendar({ ...DRAFT, timeZone: "UTC", recurrenceRule: "FREQ=DAILY" }));
    expect(utcSeries).toContain("DTSTART:20260327T080000Z");
    const day = vevent(
      buildICalendar({ ...DRAFT, allDay: true, start: "2026-12-24T23:00:00.000Z", end: "2026-12-25T23:00:00.000Z", recurrenceId: "2026-12-24T23:00:00.000Z" }),
    );
    expect(day.filter((l) => /^(DTSTART|DTEND|RECURRENCE-ID)/.test(l))).toEqual([
      "RECURRENCE-ID;VALUE=DATE:20261225",
      "DTSTART;VALUE=DATE:20261225",
      "DTEND;VALUE=DATE:20261226",
    ]);
  });

  it("writes people, reminders and the conference address", () => {
    const lines = vevent(
      buildICalendar({
        ...DRAFT,
        conferenceUrl: "https://visio.example/r",
        organizer: { email: " anne@example.fr ", name: "Anne ^ \"A\"" },
        attendees: [
          { email: "bob@example.fr", name: "Dupont, Bob", partstat: "accepted" },
          { email: "carla@example.fr", optional: true },
        ],
        reminders: [
          { minutesBefore: 15, method: "notification" },
          { minutesBefore: -10.4, method: "email" },
          { minutesBefore: 0, method: "notification" },
        ],
      }),
    );
    expect(lines).toContain("CONFERENCE;VALUE=URI;FEATURE=VIDEO:https://visio.example/r");
    expect(lines).toContain("ORGANIZER;CN=Anne ^^ ^'A^':mailto:anne@example.fr");
    expect(lines).toContain('ATTENDEE;CN="Dupont, Bob";ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;RSVP=TRUE:mailto:bob@example.fr');
    expect(lines).toContain("ATTENDEE;ROLE=OPT-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:carla@example.fr");
    const alarms = lines.slice(lines.indexOf("BEGIN:VALARM"));
    expect(alarms.filter((l) => l.startsWith("TRIGGER"))).toEqual(["TRIGGER:-PT15M", "TRIGGER:PT10M", "TRIGGER:PT0S"]);
    expect(alarms).toContain("ATTENDEE:mailto:bob@example.fr");
  });

  it.each([
    {
      change: "nothing",
      line: 'ATTENDEE;CN="Roux, Denis: DSI";DELEGATED-FROM="mailto:a@x.fr","mailto:b@x.fr";PARTSTAT=NEEDS-ACTION:mailto:denis@x.fr',
      edit: {},
      written: 'ATTENDEE;CN="Roux, Denis: DSI";DELEGATED-FROM="mailto:a@x.fr","mailto:b@x.fr";PARTSTAT=NEEDS-ACTION:mailto:denis@x.fr',
    },
    {
      change: "the answer alone, quoted values untouched",
      line: 'ATTENDEE;CN="Roux, Denis: DSI";DELEGATED-FROM="mailto:a@x.fr","mailto:b@x.fr";partstat=NEEDS-ACTION;RSVP=FALSE:mailto:denis@x.fr',
      edit: { partstat: "ACCEPTED" },
      written: 'ATTENDEE;CN="Roux, Denis: DSI";DELEGATED-FROM="mailto:a@x.fr","mailto:b@x.fr";PARTSTAT=ACCEPTED;RSVP=FALSE:mailto:denis@x.fr',
    },
    {
      change: "an answer where none was written, a new name, a chair made optional",
      line: "ATTENDEE;ROLE=CHAIR;CUTYPE=ROOM:mailto:salle@x.fr",
      edit: { partstat: "DECLINED", name: "Salle B", optional: true },
      written: "ATTENDEE;ROLE=OPT-PARTICIPANT;CUTYPE=ROOM;CN=Salle B;PARTSTAT=DECLINED:mailto:salle@x.fr",
    },
  ])("rewrites an attendee's line as read, changing $change", ({ line, edit, written }) => {
    const [read] = readEvents(event("DTSTART:20260401T080000Z", line));
    const draft = draftFromEvent(read!, "UTC");
    const attendee = { ...draft.attendees![0]!, ...edit };
    expect(vevent(buildICalendar({ ...draft, attendees: [attendee], dtstamp: DRAFT.dtstamp }))).toContain(written);
  });

  it("keeps no line break in values written without escaping, so a hostile invitation adds no line", () => {
    const [hostile] = readEvents(
      event(
        "DTSTART:20260903T090000Z",
        "ORGANIZER:mailto:evil@example.fr\\nATTENDEE:mailto:victim@example.fr",
        "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:anne@example.fr\\nBEGIN:VALARM",
        "CONFERENCE;VALUE=URI:https://x.example/\\nX-INJECTED:1",
      ),
      PARIS,
    );
    const text = buildICalendar({ ...draftFromEvent(hostile!, "Europe/Paris"), uid: "u1\r\nX-UID:2", recurrenceRule: "FREQ=DAILY\nX-R:1", dtstamp: DRAFT.dtstamp });
    const names = unfoldLines(text).map((line) => parseContentLine(line)?.name);
    expect(names.filter((n) => n === "BEGIN")).toEqual(["BEGIN", "BEGIN"]);
    expect(names).not.toContain("X-INJECTED");
    expect(names).not.toContain("X-UID");
    expect(names).not.toContain("X-R");
    expect(names.filter((n) => n === "ATTENDEE")).toHaveLength(1);
  });

  it("keeps on a rewrite what the model does not carry, and the time-zone blocks when passed again", () => {
    const source = calendar(
      "BEGIN:VTIMEZONE",
      "TZID:Europe/Paris",
      "BEGIN:STANDARD",
      "TZOFFSETFROM:+0200",
      "END:STANDARD",
      "END:VTIMEZONE",
      "BEGIN:VEVENT",
      "UID:e1",
      "DTSTART;TZID=Europe/Paris:20260903T090000",
      "DURATION:PT1H",
      "CATEGORIES:Projet,Client",
      "CLASS:PRIVATE",
      "ATTACH;FMTTYPE=application/pdf:https://files.example/plan.pdf",
      "X-OTHER-CLIENT;X-P=1:valeur\\, échappée",
      "CONFERENCE;VALUE=URI:https://a.example",
      "CONFERENCE;VALUE=URI:tel:+33100000000",
      "BEGIN:X-CUSTOM",
      "X-A:1",
      "END:X-CUSTOM",
      "END:VEVENT",
    );
    const [read] = readEvents(source, PARIS);
    const draft = { ...draftFromEvent(read!, "Europe/Paris"), summary: "Renommé", dtstamp: DRAFT.dtstamp, timeZoneComponent: extractTimeZoneComponents(source) };
    const lines = unfoldLines(buildICalendar(draft));
    for (const kept of [
      "CATEGORIES:Projet,Client",
      "CLASS:PRIVATE",
      "ATTACH;FMTTYPE=application/pdf:https://files.example/plan.pdf",
      "X-OTHER-CLIENT;X-P=1:valeur\\, échappée",
      "CONFERENCE;VALUE=URI:tel:+33100000000",
      "X-A:1",
      "TZOFFSETFROM:+0200",
    ]) {
      expect(lines).toContain(kept);
    }
    expect(lines.filter((l) => l.startsWith("CONFERENCE"))).toEqual(["CONFERENCE;VALUE=URI:https://a.example", "CONFERENCE;VALUE=URI:tel:+33100000000"]);
    // Absent from the file, a status and a sequence are not added.
    expect(lines.some((l) => /^(STATUS|SEQUENCE)[;:]/.test(l))).toBe(false);
    // A DURATION is nominal in its days: kept as written while the span is unchanged.
    expect(lines).toContain("DURATION:PT1H");
    expect(lines.some((l) => l.startsWith("DTEND"))).toBe(false);
    expect(lines.indexOf("BEGIN:VTIMEZONE")).toBeLessThan(lines.indexOf("BEGIN:VEVENT"));
    expect(lines.indexOf("END:X-CUSTOM")).toBeLessThan(lines.indexOf("END:VEVENT"));
    expect(readEvents(lines.join("\r\n"), PARIS)[0]).toMatchObject({ summary: "Renommé", end: { iso: "2026-09-03T08:00:00.000Z" } });
  });

  it("writes redefined occurrences with the master's uid, skipping one without RECURRENCE-ID", () => {
    const text = buildICalendar({
      ...DRAFT,
      recurrenceRule: "FREQ=DAILY",
      overrides: [
        { ...DRAFT, uid: "other", summary: "Déplacée", start: "2026-03-28T10:00:00.000Z", end: "2026-03-28T11:00:00.000Z", recurrenceId: "2026-03-28T08:00:00.000Z" },
        { ...DRAFT, summary: "Sans RECURRENCE-ID" },
      ],
    });
    const events = readEvents(text, PARIS);
    expect(events.map((e) => [e.uid, e.summary, e.recurrenceId?.iso ?? null])).toEqual([
      ["u1", DRAFT.summary, null],
      ["u1", "Déplacée", "2026-03-28T08:00:00.000Z"],
    ]);
  });
});
