// The agenda's day groups. Grouped by the local day of the start: the UTC date of an instant puts
// French whole-day and early-morning events under the day before.
import type { CalendarEvent } from "@norvel/types";
import { localDayKey } from "./dates";

export interface AgendaDay {
  /** Local "YYYY-MM-DD". */
  readonly key: string;
  readonly events: readonly CalendarEvent[];
}

export function agendaDays(events: readonly CalendarEvent[]): AgendaDay[] {
  const sorted = [...events].sort((a, b) => Date.parse(a.start) - Date.parse(b.start));
  const days: { key: string; events: CalendarEvent[] }[] = [];
  for (const event of sorted) {
    const key = localDayKey(event.start);
    const last = days[days.length - 1];
    if (last && last.key === key) last.events.push(event);
    else days.push({ key, events: [event] });
  }
  return days;
}

/** Longest span drawn on every day it covers: a year. */
const MAX_COVERED_DAYS = 366;

/**
 * Events on each local day they cover, in the service's order: from the day of the start to that
 * of the last instant before the end, so that an end at midnight covers no part of the next day.
 */
export function eventsByDay(events: readonly CalendarEvent[]): Map<string, CalendarEvent[]> {
  const byDay = new Map<string, CalendarEvent[]>();
  const add = (key: string, event: CalendarEvent) => {
    const list = byDay.get(key);
    if (list) list.push(event);
    else byDay.set(key, [event]);
  };
  for (const event of events) {
    const start = new Date(event.start);
    const end = Date.parse(event.end);
    const lastKey = localDayKey(new Date(Number.isNaN(end) ? start.getTime() : Math.max(start.getTime(), end - 1)));
    let day = new Date(start.getFullYear(), start.getMonth(), start.getDate());
    for (let n = 0; n < MAX_COVERED_DAYS; n += 1) {
      const key = localDayKey(n === 0 ? start : day);
      add(key, event);
      if (key === lastKey || key === "") break;
      day = new Date(day.getFullYear(), day.getMonth(), day.getDate() + 1);
    }
  }
  return byDay;
}
