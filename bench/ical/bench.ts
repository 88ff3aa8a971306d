// Parse and expand a calendar of 5,000 events, 200 of them recurring series, plus ten-year daily and
// weekly series and invitations in a Windows-named zone described by its VTIMEZONE, over one year:
// our reader and expansion against ical.js on the same text, in the same process, runs interleaved.
import ICAL from "ical.js";
import { spanOf } from "../../packages/core/src/nextcloud/calendar/events";
import { expandRecurrence, parseRecurrenceRule } from "../../packages/core/src/nextcloud/calendar/recurrence";
import { readEvents } from "../../packages/core/src/nextcloud/ical/events";

const EVENTS = 5000;
const SERIES = 200;
/** Daily and weekly series begun ten years before the measured year, with and without COUNT. */
const LONG_SERIES = 40;
/** Invitations in "W. Europe Standard Time", a fifth of them weekly. */
const WINDOWS_EVENTS = 300;
const PAIRS = 7;
const FROM = Date.parse("2026-01-01T00:00:00Z");
const TO = Date.parse("2027-01-01T00:00:00Z");

const VTIMEZONE = [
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
];

const WINDOWS_VTIMEZONE = [
  "BEGIN:VTIMEZONE",
  "TZID:W. Europe Standard Time",
  "BEGIN:STANDARD",
  "DTSTART:16010101T030000",
  "TZOFFSETFROM:+0200",
  "TZOFFSETTO:+0100",
  "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=10",
  "END:STANDARD",
  "BEGIN:DAYLIGHT",
  "DTSTART:16010101T020000",
  "TZOFFSETFROM:+0100",
  "TZOFFSETTO:+0200",
  "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=3",
  "END:DAYLIGHT",
  "END:VTIMEZONE",
];

/** Deterministic, so both readers and every run see the same calendar. */
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

const two = (n: number) => String(n).padStart(2, "0");
const WEEKDAYS = ["SU", "MO", "TU", "WE", "TH", "FR", "SA"];

function calendar(): string {
  const next = random(42);
  const lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//bench//FR", "CALSCALE:GREGORIAN", ...VTIMEZONE, ...WINDOWS_VTIMEZONE];
  for (let i = 0; i < EVENTS; i += 1) {
    const day = new Date(Date.UTC(2026, 0, 1 + Math.floor(next() * 360)));
    const date = `${day.getUTCFullYear()}${two(day.getUTCMonth() + 1)}${two(day.getUTCDate())}`;
    const hour = 8 + Math.floor(next() * 10);
    const minute = [0, 15, 30, 45][Math.floor(next() * 4)]!;
    lines.push("BEGIN:VEVENT", `UID:bench-${i}@example.fr`, "DTSTAMP:20260101T000000Z");
    lines.push(`SUMMARY:Événement ${i}\\, salle ${i % 12}`, `DESCRIPTION:Ordre du jour\\npoint ${i}`);
    lines.push(`ATTENDEE;CN="Personne ${i % 50}";PARTSTAT=ACCEPTED:mailto:p${i % 50}@example.fr`);
    const start = `${date}T${two(hour)}${two(minute)}00`;
    const end = `${date}T${two(hour + 1)}${two(minute)}00`;
    if (i < SERIES) {
      lines.push(`DTSTART;TZID=Europe/Paris:${start}`, `DTEND;TZID=Europe/Paris:${end}`);
      const weekday = WEEKDAYS[day.getUTCDay()]!;
      const rules = [
        `FREQ=WEEKLY;BYDAY=${weekday}`,
        "FREQ=DAILY;INTERVAL=2;COUNT=60",
        `FREQ=MONTHLY;BYMONTHDAY=${day.getUTCDate()}`,
        `FREQ=WEEKLY;INTERVAL=2;BYDAY=${weekday};UNTIL=20261231T235959Z`,
        "FREQ=DAILY;COUNT=30",
      ];
      lines.push(`RRULE:${rules[i % rules.length]}`);
      const skipped = new Date(day.getTime() + 14 * 86_400_000);
      lines.push(`EXDATE;TZID=Europe/Paris:${skipped.getUTCFullYear()}${two(skipped.getUTCMonth() + 1)}${two(skipped.getUTCDate())}T${two(hour)}${two(minute)}00`);
    } else {
      lines.push(`DTSTART:${start}Z`, `DTEND:${end}Z`);
    }
    lines.push("BEGIN:VALARM", "ACTION:DISPLAY", "TRIGGER:-PT15M", "DESCRIPTION:Rappel", "END:VALARM", "END:VEVENT");
  }
  for (let i = 0; i < LONG_SERIES; i += 1) {
    // On a Monday, so that DTSTART is one of the rule's own days: ical.js does not count a DTSTART
    // outside its rule in COUNT, as RFC 5545 does and we do.
    const day = new Date(Date.UTC(2016, 0, 4 + 7 * Math.floor(next() * 43)));
    const date = `${day.getUTCFullYear()}${two(day.getUTCMonth() + 1)}${two(day.getUTCDate())}`;
    const hour = 8 + (i % 10);
    lines.push("BEGIN:VEVENT", `UID:bench-long-${i}@example.fr`, "DTSTAMP:20160101T000000Z", `SUMMARY:Série longue ${i}`);
    lines.push(`DTSTART;TZID=Europe/Paris:${date}T${two(hour)}0000`, `DTEND;TZID=Europe/Paris:${date}T${two(hour)}3000`);
    const weekday = WEEKDAYS[day.getUTCDay()]!;
    const rules = ["FREQ=DAILY", "FREQ=DAILY;COUNT=3700", `FREQ=WEEKLY;BYDAY=${weekday}`, "FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=1600"];
    lines.push(`RRULE:${rules[i % rules.length]}`, "END:VEVENT");
  }
  for (let i = 0; i < WINDOWS_EVENTS; i += 1) {
    const day = new Date(Date.UTC(2026, 0, 1 + Math.floor(next() * 360)));
    const date = `${day.getUTCFullYear()}${two(day.getUTCMonth() + 1)}${two(day.getUTCDate())}`;
    const hour = 8 + Math.floor(next() * 10);
    lines.push("BEGIN:VEVENT", `UID:bench-windows-${i}@example.com`, "DTSTAMP:20260101T000000Z", `SUMMARY:Invitation ${i}`);
    lines.push(`DTSTART;TZID=W. Europe Standard Time:${date}T${two(hour)}0000`, `DTEND;TZID=W. Europe Standard Time:${date}T${two(hour + 1)}0000`);
    if (i % 5 === 0) lines.push(`RRULE:FREQ=WEEKLY;BYDAY=${WEEKDAYS[day.getUTCDay()]!};COUNT=20`);
    lines.push("END:VEVENT");
  }
  lines.push("END:VCALENDAR", "");
  return lines.join("\r\n");
}

/** Start instants of every occurrence in the year. */
function ours(text: string): number[] {
  const starts: number[] = [];
  for (const event of readEvents(text, { defaultTimeZone: "Europe/Paris" })) {
    const start = Date.parse(event.start.iso);
    const end = Date.parse(event.end.iso);
    const rule = event.recurrenceRule ? parseRecurrenceRule(event.recurrenceRule, event.start.timeZone) : null;
    if (!rule) {
      if (start < TO && end > FROM) starts.push(start);
      continue;
    }
    const exceptionMs = event.exceptionDates.map((iso) => Date.parse(iso));
    const input = { startMs: start, endMs: end, rule, zone: event.start.timeZone, exceptionMs, fromMs: FROM, toMs: TO, span: spanOf(event) };
    for (const occurrence of expandRecurrence(input)) {
      if (occurrence.startMs < TO) starts.push(occurrence.startMs);
    }
  }
  return starts;
}

function reference(text: string): number[] {
  const root = new ICAL.Component(ICAL.parse(text));
  for (const zone of root.getAllSubcomponents("vtimezone")) ICAL.TimezoneService.register(zone);
  const until = ICAL.Time.fromJSDate(new Date(TO), true);
  const starts: number[] = [];
  for (const component of root.getAllSubcomponents("vevent")) {
    const event = new ICAL.Event(component);
    const duration = event.endDate.toJSDate().getTime() - event.startDate.toJSDate().getTime();
    if (!event.isRecurring()) {
      const start = event.startDate.toJSDate().getTime();
      if (start < TO && start + duration > FROM) starts.push(start);
      continue;
    }
    const iterator = event.iterator();
    for (let next = iterator.next(); next && next.compare(until) < 0; next = iterator.next()) {
      const start = next.toJSDate().getTime();
      if (start + duration > FROM) starts.push(start);
    }
  }
  return starts;
}

function timed(run: () => number[]): { ms: number; count: number } {
  const started = performance.now();
  const count = run().length;
  return { ms: performance.now() - started, count };
}

function median(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

const text = calendar();
// Warm both up so that neither pays for the compiler in the measured runs.
const expected = ours(text).length;
const got = reference(text).length;
if (expected !== got) console.log(`ical: warning: ${expected} occurrences for ours, ${got} for the reference`);

const ratios: number[] = [];
const oursMs: number[] = [];
const referenceMs: number[] = [];
for (let pair = 0; pair < PAIRS; pair += 1) {
  const a = timed(() => ours(text));
  const b = timed(() => reference(text));
  oursMs.push(a.ms);
  referenceMs.push(b.ms);
  ratios.push(a.ms / b.ms);
}
console.log(
  `ical: ${(text.length / 1024 / 1024).toFixed(1)} MiB, ${EVENTS} events, ${SERIES} series, ${LONG_SERIES} ten-year series, ${WINDOWS_EVENTS} Windows-zone events, ${expected} occurrences in the year`,
);
console.log(
  `ical: ratio ${median(ratios).toFixed(2)} (goal <= 1.0) ours ${median(oursMs).toFixed(0)} ms, reference ${median(referenceMs).toFixed(0)} ms`,
);
