// Free slots of a given length between busy times, on a 15-minute grid, by civil days of a zone.
import type { CalendarEvent } from "@norvel/types";
import type { FreeSlot, FreeSlotQuery } from "../../ports/calendar";
import { civilInZone, instantFromCivil, isoOf, utcMs } from "../ical/time";

export const HEURE_OUVREE_DEBUT = 8;
export const HEURE_OUVREE_FIN = 18;
export const MAX_FREE_SLOTS = 200;
const GRID_MS = 15 * 60_000;
const DAY_MS = 86_400_000;

interface Interval {
  start: number;
  end: number;
}

function occupies(event: CalendarEvent, people: ReadonlySet<string>): boolean {
  if (event.status === "cancelled") return false;
  if (event.attendees.length === 0) return true;
  return event.attendees.some((attendee) => people.has(attendee.email.trim().toLowerCase()));
}

function busyIntervals(events: readonly CalendarEvent[], people: ReadonlySet<string>): Interval[] {
  const intervals = events
    .filter((event) => occupies(event, people))
    .map((event) => ({ start: Date.parse(event.start), end: Date.parse(event.end) }))
    .filter((interval) => interval.start < interval.end)
    .sort((a, b) => a.start - b.start);
  const merged: Interval[] = [];
  for (const interval of intervals) {
    const last = merged[merged.length - 1];
    if (last && interval.start <= last.end) last.end = Math.max(last.end, interval.end);
    else merged.push({ ...interval });
  }
  return merged;
}

function cut(gapStart: number, gapEnd: number, duration: number, slots: FreeSlot[]): void {
  let start = Math.ceil(gapStart / GRID_MS) * GRID_MS;
  while (start + duration <= gapEnd && slots.length < MAX_FREE_SLOTS) {
    const from = isoOf(start);
    const to = isoOf(start + duration);
    if (from === undefined || to === undefined) return;
    slots.push({ start: from, end: to });
    start += duration;
  }
}

export function computeFreeSlots(
  events: readonly CalendarEvent[],
  query: FreeSlotQuery,
  zone: string,
  /** The user's address, or every address the user is known by. */
  userEmail: string | readonly string[],
): FreeSlot[] {
  const from = Date.parse(query.from);
  const to = Date.parse(query.to);
  const duration = query.durationMinutes * 60_000;
  if (!Number.isFinite(from) || !Number.isFinite(to) || from >= to) return [];
  if (!Number.isFinite(duration) || duration <= 0) return [];
  const workingHours = query.workingHoursOnly !== false;
  const own = typeof userEmail === "string" ? [userEmail] : userEmail;
  const people = new Set([...own, ...(query.attendeeEmails ?? [])].map((email) => email.trim().toLowerCase()));
  const busy = busyIntervals(events, people);

  const slots: FreeSlot[] = [];
  const first = civilInZone(from, zone);
  const last = civilInZone(to, zone);
  const lastDay = utcMs(last.year, last.month, last.day);
  for (let day = utcMs(first.year, first.month, first.day); day <= lastDay && slots.length < MAX_FREE_SLOTS; day += DAY_MS) {
    const date = new Date(day);
    const civil = { year: date.getUTCFullYear(), month: date.getUTCMonth() + 1, day: date.getUTCDate() };
    const weekday = date.getUTCDay();
    if (workingHours && (weekday === 0 || weekday === 6)) continue;
    const next = new Date(day + DAY_MS);
    const opens = instantFromCivil({ ...civil, hour: workingHours ? HEURE_OUVREE_DEBUT : 0 }, zone);
    const closes = workingHours
      ? instantFromCivil({ ...civil, hour: HEURE_OUVREE_FIN }, zone)
      : instantFromCivil({ year: next.getUTCFullYear(), month: next.getUTCMonth() + 1, day: next.getUTCDate() }, zone);
    const windowStart = Math.max(opens, from);
    const windowEnd = Math.min(closes, to);
    if (windowStart >= windowEnd) continue;
    let cursor = windowStart;
    for (const interval of busy) {
      if (interval.end <= windowStart || interval.start >= windowEnd) continue;
      if (interval.start > cursor) cut(cursor, interval.start, duration, slots);
      cursor = Math.max(cursor, interval.end);
    }
    if (cursor < windowEnd) cut(cursor, windowEnd, duration, slots);
  }
  return slots;
}
