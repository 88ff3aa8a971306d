// Server objects to domain events: a series expanded over a range, its redefined occurrences in place
// of the computed ones, and the identifiers that let the service find each of them again.
import type { Attendee, AttendeeStatus, CalendarEvent, EventReminder } from "@norvel/types";
import { fingerprint } from "../../lib/cursor";
import { readEvents, type ICalEvent } from "../ical/events";
import { addNominal, calendarDaysBetween, civilInZone, instantFromCivil, isoOf, type NominalDuration } from "../ical/time";
import { expandRecurrence, MAX_OCCURRENCES, parseRecurrenceRule, type Occurrence } from "./recurrence";

export const OCCURRENCE_SEPARATOR = "::";
export const BIRTHDAYS_CALENDAR_ID = "contact_birthdays";
const PALETTE = ["#2D91D9", "#99211F", "#D47E1D", "#34A75F", "#C6453F"] as const;

export interface RangeMs {
  readonly fromMs: number;
  readonly toMs: number;
}

/** Stays the same from one start of the application to the next. */
export function couleurParDefaut(name: string): string {
  return PALETTE[Number.parseInt(fingerprint(name), 16) % PALETTE.length]!;
}

export function seriesIdOf(calendarId: string, fileName: string): string {
  return `${calendarId}/${fileName}`;
}

/** The civil date of an instant in the zone, as 2026-09-03. */
export function occurrenceDate(ms: number, zone: string): string {
  const civil = civilInZone(ms, zone);
  return `${String(civil.year).padStart(4, "0")}-${String(civil.month).padStart(2, "0")}-${String(civil.day).padStart(2, "0")}`;
}

function attendeeStatus(partstat: string): AttendeeStatus {
  switch (partstat.toUpperCase()) {
    case "ACCEPTED":
      return "accepted";
    case "DECLINED":
      return "declined";
    case "TENTATIVE":
      return "tentative";
    default:
      return "needs_action";
  }
}

export function attendeesOf(event: ICalEvent): Attendee[] {
  const organizer = event.organizer?.email.toLowerCase();
  const attendees: Attendee[] = event.attendees.map((a) => {
    const attendee: Attendee = {
      email: a.email,
      status: attendeeStatus(a.partstat),
      organizer: organizer !== undefined && a.email.toLowerCase() === organizer,
      optional: a.optional,
    };
    return a.name ? { ...attendee, name: a.name } : attendee;
  });
  if (event.organizer && !attendees.some((a) => a.organizer)) {
    const head: Attendee = { email: event.organizer.email, status: "accepted", organizer: true, optional: false };
    attendees.unshift(event.organizer.name ? { ...head, name: event.organizer.name } : head);
  }
  return attendees;
}

export function remindersOf(event: ICalEvent): EventReminder[] {
  return event.alarms.map((alarm) => ({ minutesBefore: alarm.minutesBefore, method: alarm.email ? "email" : "notification" }));
}

export function toCalendarEvent(
  event: ICalEvent,
  id: string,
  calendarId: string,
  span: { readonly start: string; readonly end: string } = { start: event.start.iso, end: event.end.iso },
  recurrenceRule: string | null = event.recurrenceRule,
): CalendarEvent {
  const updatedAt = event.lastModified ?? event.created ?? event.start.iso;
  const result: { -readonly [K in keyof CalendarEvent]: CalendarEvent[K] } = {
    id,
    calendarId,
    title: event.summary,
    start: span.start,
    end: span.end,
    allDay: event.allDay,
    attendees: attendeesOf(event),
    recurrenceRule,
    reminders: remindersOf(event),
    status: event.status,
    createdAt: event.created ?? updatedAt,
    updatedAt,
  };
  if (event.description !== undefined) result.description = event.description;
  if (event.location !== undefined) result.location = event.location;
  if (event.conferenceUrl !== undefined) result.meetingUrl = event.conferenceUrl;
  return result;
}

function touches(startMs: number, endMs: number, range: RangeMs): boolean {
  return startMs < range.toMs && (endMs > range.fromMs || (endMs === startMs && startMs >= range.fromMs));
}

export interface ReadObject {
  readonly master: ICalEvent;
  /** Redefined occurrences of the master, by their RECURRENCE-ID instant. */
  readonly overrides: ReadonlyMap<number, ICalEvent>;
}

/**
 * How long each occurrence of an event lasts: a whole day in calendar days of its zone (23 or 25
 * hours across a change of offset), a DURATION with its nominal days, else the exact span.
 */
export function spanOf(event: ICalEvent): NominalDuration {
  const start = Date.parse(event.start.iso);
  const end = Date.parse(event.end.iso);
  if (event.allDay) return { days: Math.max(1, calendarDaysBetween(start, end, event.start.timeZone)), ms: 0 };
  if (event.duration) return event.duration.nominal;
  return { days: 0, ms: Math.max(0, end - start) };
}

export function readObject(ics: string, zone: string): ReadObject | undefined {
  const events = readEvents(ics, { defaultTimeZone: zone });
  const master = events.find((event) => event.recurrenceId === null) ?? events[0];
  if (!master) return undefined;
  const overrides = new Map<number, ICalEvent>();
  for (const event of events) {
    if (event === master || event.recurrenceId === null) continue;
    const instant = Date.parse(event.recurrenceId.iso);
    if (overrides.has(instant)) continue;
    // Written with its RECURRENCE-ID alone: it lasts as long as the series.
    const end = event.startFromRecurrenceId ? isoOf(addNominal(instant, spanOf(master), event.start.timeZone)) : undefined;
    overrides.set(instant, end === undefined ? event : { ...event, end: { ...event.end, iso: end } });
  }
  return { master, overrides };
}

/** An object that repeats: by its rule, by extra dates, or both. */
export function isSeries(master: ICalEvent): boolean {
  return master.recurrenceRule !== null || master.recurrenceDates.length > 0;
}

/**
 * The occurrences of a series that touch the range, in order, excluded ones left out: the rule's
 * (DTSTART first), then the RDATE ones, each lasting as the series does unless it is a PERIOD.
 * Null for an object that does not repeat (or whose rule does not read and has no extra date).
 */
export function occurrencesOf(master: ICalEvent, range: RangeMs): Occurrence[] | null {
  const masterStart = Date.parse(master.start.iso);
  const masterEnd = Date.parse(master.end.iso);
  const zone = master.start.timeZone;
  const rule = master.recurrenceRule ? parseRecurrenceRule(master.recurrenceRule, zone) : null;
  if (!rule && master.recurrenceDates.length === 0) return null;
  const exceptions = new Set(master.exceptionDates.map((iso) => Date.parse(iso)));
  const span = spanOf(master);
  const byStart = new Map<number, Occurrence>();
  if (rule) {
    const expanded = expandRecurrence({
      startMs: masterStart,
      endMs: masterEnd,
      rule,
      zone,
      exceptionMs: [...exceptions],
      fromMs: range.fromMs,
      toMs: range.toMs,
      span,
    });
    for (const occurrence of expanded) byStart.set(occurrence.startMs, occurrence);
  } else if (!exceptions.has(masterStart) && touches(masterStart, masterEnd, range)) {
    // With extra dates alone, DTSTART is still the first occurrence.
    byStart.set(masterStart, { startMs: masterStart, endMs: masterEnd });
  }
  const civil = civilInZone(masterStart, zone);
  for (const extra of master.recurrenceDates) {
    // A date in a timed series stands for that day at the series' time.
    const startMs =
      extra.start.date && !master.allDay
        ? instantFromCivil({ ...civilInZone(Date.parse(extra.start.iso), extra.start.timeZone), hour: civil.hour, minute: civil.minute, second: civil.second }, zone)
        : Date.parse(extra.start.iso);
    if (!Number.isFinite(startMs) || exceptions.has(startMs) || byStart.has(startMs)) continue;
    const endMs = extra.end ? Date.parse(extra.end.iso) : Math.max(startMs, addNominal(startMs, span, zone));
    if (!Number.isFinite(endMs) || !touches(startMs, endMs, range)) continue;
    byStart.set(startMs, { startMs, endMs });
    if (byStart.size >= MAX_OCCURRENCES) break;
  }
  return [...byStart.values()].sort((a, b) => a.startMs - b.startMs);
}

/**
 * What an id says after "::": the occurrence's date in the display zone while no other occurrence
 * of the series falls on that day, else its instant in UTC (2026-10-12T13:00:00Z), so that an extra
 * date on a day the rule already has is never taken for the other occurrence of that day.
 */
export interface OccurrenceRef {
  readonly date: string;
  /** Null for a date alone: the day's first occurrence. */
  readonly instantMs: number | null;
}

const DATE_KEY = /^\d{4}-\d{2}-\d{2}$/;
const INSTANT_KEY = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$/;

export function instantKey(ms: number): string {
  return new Date(ms).toISOString().replace(/\.\d{3}Z$/, "Z");
}

/** The reference an id's last part makes, or null when it is neither form. */
export function readOccurrenceRef(text: string, zone: string): OccurrenceRef | null {
  if (DATE_KEY.test(text)) return { date: text, instantMs: null };
  if (!INSTANT_KEY.test(text)) return null;
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? { date: occurrenceDate(ms, zone), instantMs: ms } : null;
}

export function refersTo(ref: OccurrenceRef, ms: number, zone: string): boolean {
  return ref.instantMs !== null ? ms === ref.instantMs : occurrenceDate(ms, zone) === ref.date;
}

/** The local midnights that bound a YYYY-MM-DD day in the zone. */
function dayBounds(date: string, zone: string): RangeMs {
  const [year, month, day] = date.split("-").map(Number) as [number, number, number];
  return { fromMs: instantFromCivil({ year, month, day }, zone), toMs: instantFromCivil({ year, month, day: day + 1 }, zone) };
}

/** An event of an expanded object with the instant of the occurrence it stands for (its RECURRENCE-ID when redefined). */
export interface OccurrenceEntry {
  readonly instantMs: number;
  readonly event: CalendarEvent;
}

/**
 * The events of one object over a range, each with the instant it stands for. A redefined
 * occurrence is shown where it now stands and is named by the occurrence it replaces, so that
 * moving it onto another day of the series never gives two events the same id.
 */
export function occurrenceEntries(ics: string, calendarId: string, fileName: string, zone: string, range: RangeMs): OccurrenceEntry[] {
  const object = readObject(ics, zone);
  if (!object) return [];
  const { master, overrides } = object;
  const seriesId = seriesIdOf(calendarId, fileName);
  const masterStart = Date.parse(master.start.iso);
  const masterEnd = Date.parse(master.end.iso);
  const occurrences = occurrencesOf(master, range);
  if (occurrences === null) {
    return touches(masterStart, masterEnd, range) ? [{ instantMs: masterStart, event: toCalendarEvent(master, seriesId, calendarId) }] : [];
  }

  const excluded = new Set(master.exceptionDates.map((iso) => Date.parse(iso)));
  const shown: { instantMs: number; make: (id: string) => CalendarEvent }[] = [];
  for (const occurrence of occurrences) {
    if (overrides.has(occurrence.startMs)) continue;
    const start = isoOf(occurrence.startMs);
    const end = isoOf(occurrence.endMs);
    if (start === undefined || end === undefined) continue;
    shown.push({ instantMs: occurrence.startMs, make: (id) => toCalendarEvent(master, id, calendarId, { start, end }, master.recurrenceRule) });
  }
  for (const [instant, override] of overrides) {
    const start = Date.parse(override.start.iso);
    if (excluded.has(instant) || !touches(start, Date.parse(override.end.iso), range)) continue;
    shown.push({ instantMs: instant, make: (id) => toCalendarEvent(override, id, calendarId, undefined, master.recurrenceRule) });
  }

  // The instants of the series on each day named: every one of a day wholly inside the range is
  // among the expanded ones; a day at an edge (or the day a far-moved occurrence came from) is
  // expanded on its own.
  const byDay = new Map<string, Set<number>>();
  const add = (ms: number) => {
    const date = occurrenceDate(ms, zone);
    const day = byDay.get(date) ?? new Set<number>();
    byDay.set(date, day.add(ms));
  };
  for (const occurrence of occurrences) add(occurrence.startMs);
  for (const instant of overrides.keys()) if (!excluded.has(instant)) add(instant);
  const checked = new Set<string>();
  for (const { instantMs } of shown) {
    const date = occurrenceDate(instantMs, zone);
    const bounds = dayBounds(date, zone);
    if (checked.has(date) || (bounds.fromMs >= range.fromMs && bounds.toMs <= range.toMs)) continue;
    checked.add(date);
    for (const occurrence of occurrencesOf(master, bounds) ?? []) {
      if (occurrenceDate(occurrence.startMs, zone) === date) add(occurrence.startMs);
    }
  }

  return shown.map(({ instantMs, make }) => {
    const date = occurrenceDate(instantMs, zone);
    const first = instantMs === masterStart && (!overrides.has(instantMs) || Date.parse(overrides.get(instantMs)!.start.iso) === masterStart);
    const key = (byDay.get(date)?.size ?? 0) > 1 ? instantKey(instantMs) : date;
    return { instantMs, event: make(first ? seriesId : `${seriesId}${OCCURRENCE_SEPARATOR}${key}`) };
  });
}

export function eventsFromIcs(ics: string, calendarId: string, fileName: string, zone: string, range: RangeMs): CalendarEvent[] {
  return occurrenceEntries(ics, calendarId, fileName, zone, range).map((entry) => entry.event);
}
