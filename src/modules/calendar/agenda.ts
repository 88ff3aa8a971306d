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

/** Events starting on each local day, in the service's order. */
export function eventsByDay(events: readonly CalendarEvent[]): Map<string, CalendarEvent[]> {
  const byDay = new Map<string, CalendarEvent[]>();
  for (const event of events) {
    const key = localDayKey(event.start);
    const list = byDay.get(key);
    if (list) list.push(event);
    else byDay.set(key, [event]);
  }
  return byDay;
}
