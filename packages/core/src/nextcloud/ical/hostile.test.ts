// Hostile calendar texts: every reader answers a value and never throws, and what it answers stays
// usable (readable instants, bounded expansions).
import { describe, expect, it } from "vitest";
import { eventsFromIcs } from "../calendar/events";
import { readTodos } from "../vtodo/todo";
import { mutations } from "../mutations.testkit";
import { readEvents } from "./events";
import { parseICalendar, readICalendar } from "./lines";
import { buildICalendar, draftFromEvent } from "./writer";

const ZONE = { defaultTimeZone: "Europe/Paris" };

function wrap(...lines: string[]): string {
  return ["BEGIN:VCALENDAR", ...lines, "END:VCALENDAR"].join("\r\n");
}

function vevent(...lines: string[]): string {
  return wrap("BEGIN:VEVENT", "UID:h", ...lines, "END:VEVENT");
}

/** Bytes cut by a fold in the middle of a UTF-8 sequence, decoded as the client decodes a body. */
function foldedInsideUtf8(): string {
  const bytes = new TextEncoder().encode(vevent("DTSTART:20260903T090000Z", "SUMMARY:été"));
  const at = bytes.indexOf(0xc3) + 1;
  const cut = new Uint8Array([...bytes.slice(0, at), 0x0d, 0x0a, 0x20, ...bytes.slice(at)]);
  return new TextDecoder().decode(cut);
}

const HOSTILE: readonly { readonly name: string; readonly text: string }[] = [
  { name: "empty", text: "" },
  { name: "blanks and bare line breaks", text: " \r\n\t\n\r\r\n " },
  { name: "binary garbage", text: String.fromCharCode(...Array.from({ length: 4096 }, (_, i) => (i * 7919) % 65536)) },
  { name: "NUL and lone surrogates", text: vevent("DTSTART:20260903T090000Z", "SUMMARY:a\u0000b\uD800c\uDFFF") },
  { name: "a fold inside a UTF-8 sequence", text: foldedInsideUtf8() },
  { name: "missing END of the calendar and the event", text: "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:x\r\nDTSTART:20260903T090000Z" },
  { name: "END without BEGIN, END of another name", text: "END:VEVENT\r\nBEGIN:VEVENT\r\nEND:VTODO\r\nUID:y\r\nDTSTART:20260903T090000Z\r\nEND:VEVENT" },
  { name: "duplicate properties", text: vevent("UID:second", "DTSTART:20260903T090000Z", "DTSTART:20270903T090000Z", "RRULE:FREQ=DAILY;COUNT=2", "RRULE:FREQ=YEARLY", "SUMMARY:a", "SUMMARY:b") },
  { name: "a huge line within the limits", text: vevent("DTSTART:20260903T090000Z", `DESCRIPTION:${"x".repeat(2_000_000)}`) },
  { name: "a line beyond the limits", text: vevent("DTSTART:20260903T090000Z", `ATTACH:${"A".repeat(9 * 1024 * 1024)}`) },
  { name: "deep nesting", text: "BEGIN:X\r\n".repeat(50_000) },
  { name: "a wide calendar of empty components", text: "BEGIN:VEVENT\r\nEND:VEVENT\r\n".repeat(20_000) },
  { name: "unterminated quoted parameter", text: vevent('DTSTART;TZID="Europe/Paris:20260903T090000', 'ATTENDEE;CN="x:mailto:a@b') },
  { name: "hostile zone names", text: vevent("DTSTART;TZID=../../etc/passwd:20260903T090000", "DTEND;TZID=x".concat("y".repeat(10_000), ":20260903T100000")) },
  { name: "out-of-range dates", text: vevent("DTSTART:00000101T000000Z", "DTEND:99991231T235959Z", "RECURRENCE-ID:20261340T000000Z", "EXDATE:99999999") },
  { name: "enormous numbers", text: vevent("DTSTART:20260903T090000Z", "DURATION:P99999999999999W", "SEQUENCE:99999999999999999999", "PRIORITY:-5") },
  { name: "alarms far out of range", text: vevent("DTSTART:20260903T090000Z", "BEGIN:VALARM", "TRIGGER:-P9999999999W", "END:VALARM", "BEGIN:VALARM", "TRIGGER;VALUE=DATE-TIME:00000000T000000Z", "END:VALARM") },
  { name: "a rule with huge interval and count", text: vevent("DTSTART:20260903T090000Z", "DTEND:20260903T100000Z", "RRULE:FREQ=DAILY;INTERVAL=999999999;COUNT=999999999") },
  { name: "a rule of every day from year 1", text: vevent("DTSTART:00010101T090000Z", "RRULE:FREQ=DAILY") },
  { name: "a monthly rule with impossible days", text: vevent("DTSTART:20260131T090000Z", "RRULE:FREQ=MONTHLY;BYMONTHDAY=99,-99,0;BYDAY=9MO,-9FR,0SU,XX") },
  { name: "a yearly rule running past year 9000", text: vevent("DTSTART:89990101T090000Z", "RRULE:FREQ=YEARLY;INTERVAL=100") },
  { name: "unknown frequency and junk pieces", text: vevent("DTSTART:20260903T090000Z", "RRULE:FREQ=SECONDLY;;=;X;UNTIL=never") },
  { name: "ten thousand exception dates", text: vevent("DTSTART:20260903T090000Z", `EXDATE:${Array.from({ length: 10_000 }, () => "20260904T090000Z").join(",")}`, "RRULE:FREQ=DAILY") },
  { name: "overrides of nothing", text: wrap("BEGIN:VEVENT", "UID:o", "RECURRENCE-ID:20260910T090000Z", "DTSTART:20260911T090000Z", "END:VEVENT") },
  {
    name: "zone blocks with junk offsets, onsets and rules",
    text: wrap(
      "BEGIN:VTIMEZONE",
      "TZID:Junk",
      "BEGIN:STANDARD",
      "DTSTART:99991231T235959",
      "TZOFFSETFROM:+9999",
      "TZOFFSETTO:-2500",
      "END:STANDARD",
      "BEGIN:DAYLIGHT",
      "DTSTART:00010101T000000",
      "TZOFFSETFROM:+0100",
      "TZOFFSETTO:+0200",
      "RRULE:FREQ=YEARLY;INTERVAL=999999999;BYMONTH=13,0,2;BYDAY=99SU,-1XX;BYSETPOS=400;COUNT=0",
      `RDATE:${Array.from({ length: 5000 }, (_, i) => `2026${String((i % 12) + 1).padStart(2, "0")}01T000000`).join(",")}`,
      "END:DAYLIGHT",
      "END:VTIMEZONE",
      "BEGIN:VTIMEZONE",
      "TZID:Empty",
      "END:VTIMEZONE",
      "BEGIN:VEVENT",
      "UID:z",
      "DTSTART;TZID=Junk:20260903T090000",
      "DTEND;TZID=Empty:20260903T100000",
      "RRULE:FREQ=DAILY;COUNT=5",
      "END:VEVENT",
    ),
  },
  {
    name: "a zone block naming a key of described zones",
    text: vevent('DTSTART;TZID="VTIMEZONE:{""tzid"":""x""}":20260903T090000', "RRULE:FREQ=WEEKLY;BYSETPOS=-1;BYMONTH=9"),
  },
  { name: "a counted rule of every day from year 1", text: vevent("DTSTART:00010101T090000Z", "RRULE:FREQ=DAILY;COUNT=999999999;BYMONTH=2;BYMONTHDAY=30") },
  { name: "tasks with junk values", text: wrap("BEGIN:VTODO", "UID:t", "DUE;VALUE=DATE:2026", "PERCENT-COMPLETE:1e9", "PRIORITY:NaN", "RELATED-TO;RELTYPE=PARENT:", "BEGIN:VALARM", "TRIGGER:-PT5M", "END:VALARM", "END:VTODO") },
];

const RANGE = { fromMs: Date.parse("2026-01-01T00:00:00Z"), toMs: Date.parse("2027-01-01T00:00:00Z") };
const readable = (iso: string) => Number.isFinite(Date.parse(iso));

describe("hostile calendar texts", () => {
  it.each(HOSTILE)("$name gives a value, never a throw", ({ text }) => {
    expect(Array.isArray(parseICalendar(text))).toBe(true);
    const read = readICalendar(text);
    expect(typeof read.ok).toBe("boolean");
    const events = readEvents(text, ZONE);
    for (const event of events) expect(readable(event.start.iso) && readable(event.end.iso)).toBe(true);
    const expanded = eventsFromIcs(text, "cal", "h.ics", "Europe/Paris", RANGE);
    expect(expanded.length).toBeLessThanOrEqual(751);
    for (const event of expanded) expect(readable(event.start) && readable(event.end)).toBe(true);
    for (const todo of readTodos(text, ZONE)) expect(todo.reminders.every(readable)).toBe(true);
  });

  // Two thousand full readings and writings: a minute is short on a loaded machine.
  it("reads two thousand seeded mutations of a full calendar, and writes back what it read", { timeout: 180_000 }, () => {
    const seed = [
      "BEGIN:VCALENDAR",
      "BEGIN:VTIMEZONE",
      "TZID:Europe/Paris",
      "END:VTIMEZONE",
      "BEGIN:VEVENT",
      "UID:m",
      'DTSTART;TZID="Europe/Paris":20260903T090000',
      "DTEND;TZID=Europe/Paris:20260903T100000",
      "RRULE:FREQ=MONTHLY;BYDAY=-1FR;COUNT=12",
      "EXDATE;TZID=Europe/Paris:20261030T090000",
      'ORGANIZER;CN="A; B":mailto:a@b.fr',
      "ATTENDEE;PARTSTAT=ACCEPTED;CN=Zoé:mailto:z@b.fr",
      "SUMMARY:Point\\, mensuel\\nsuite",
      "BEGIN:VALARM",
      "TRIGGER;RELATED=END:-PT15M",
      "END:VALARM",
      "END:VEVENT",
      "BEGIN:VEVENT",
      "UID:m",
      "RECURRENCE-ID:20260925T070000Z",
      "DTSTART:20260926T070000Z",
      "DURATION:PT1H",
      "END:VEVENT",
      "BEGIN:VTODO",
      "UID:t",
      "DUE;VALUE=DATE:20260910",
      "RELATED-TO:p",
      "BEGIN:VALARM",
      "TRIGGER:-PT1H",
      "END:VALARM",
      "END:VTODO",
      "END:VCALENDAR",
    ].join("\r\n");
    for (const text of mutations(seed, 2000)) {
      for (const event of readEvents(text, ZONE)) expect(typeof buildICalendar(draftFromEvent(event, "Europe/Paris"))).toBe("string");
      for (const event of eventsFromIcs(text, "c", "m.ics", "Europe/Paris", RANGE)) expect(readable(event.start)).toBe(true);
      expect(Array.isArray(readTodos(text, ZONE))).toBe(true);
    }
  });

  it("reads a character cut by a fold as replacement characters, the rest of the event intact", () => {
    const [event] = readEvents(foldedInsideUtf8(), ZONE);
    expect(event?.summary).toBe("\uFFFD\uFFFDté");
    expect(event?.start.iso).toBe("2026-09-03T09:00:00.000Z");
  });

  it("refuses a line beyond the limits rather than holding it", () => {
    const read = readICalendar(HOSTILE.find((h) => h.name === "a line beyond the limits")!.text);
    expect(!read.ok && read.error.details).toEqual({ category: "line_too_long" });
    expect(readICalendar(HOSTILE.find((h) => h.name === "deep nesting")!.text).ok).toBe(false);
  });
});
