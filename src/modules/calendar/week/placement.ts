// Where timed events sit on a day column: overlap groups laid out in columns, one width per group
// so that widths never jump from one event to the next.
import type { CalendarEvent } from "@norvel/types";
import { addDays, MIN_EVENT_MINUTES, mondayOf, sameDay, startOfDay, wallMinutes } from "../dates";

export { sameDay } from "../dates";

export interface PlacedEvent {
  readonly event: CalendarEvent;
  readonly startMinutes: number;
  readonly endMinutes: number;
  readonly column: number;
  readonly columns: number;
}

/** The seven local days, Monday 00:00 to Sunday, of the week holding the date. */
export function weekDays(reference: Date): Date[] {
  const monday = mondayOf(reference);
  return Array.from({ length: 7 }, (_, i) => addDays(monday, i));
}

/** Neither whole-day, neither cancelled, and their intervals overlap. */
export function conflicts(a: CalendarEvent, b: CalendarEvent): boolean {
  if (a.allDay || b.allDay || a.status === "cancelled" || b.status === "cancelled") return false;
  return Date.parse(a.start) < Date.parse(b.end) && Date.parse(b.start) < Date.parse(a.end);
}

interface Span {
  readonly event: CalendarEvent;
  readonly startMinutes: number;
  readonly endMinutes: number;
}

export function placeDayEvents(events: readonly CalendarEvent[], day: Date): PlacedEvent[] {
  const midnight = startOfDay(day);
  const spans: Span[] = [];
  for (const event of events) {
    if (event.allDay || !sameDay(event.start, midnight)) continue;
    const start = new Date(event.start);
    const end = new Date(event.end);
    const startMinutes = wallMinutes(start);
    // An event that runs past midnight ends at the bottom of this column.
    const rawEnd = sameDay(event.end, midnight) ? wallMinutes(end) : 1440;
    const endMinutes = Math.min(1440, Math.max(rawEnd, startMinutes + MIN_EVENT_MINUTES));
    spans.push({ event, startMinutes, endMinutes });
  }
  spans.sort((a, b) => a.startMinutes - b.startMinutes || b.endMinutes - a.endMinutes);

  const placed: PlacedEvent[] = [];
  let group: { span: Span; column: number }[] = [];
  let columnEnds: number[] = [];
  let groupEnd = -1;
  const close = () => {
    for (const { span, column } of group) placed.push({ ...span, column, columns: columnEnds.length });
    group = [];
    columnEnds = [];
  };
  for (const span of spans) {
    if (group.length > 0 && span.startMinutes >= groupEnd) close();
    let column = columnEnds.findIndex((end) => end <= span.startMinutes);
    if (column < 0) {
      column = columnEnds.length;
      columnEnds.push(span.endMinutes);
    } else {
      columnEnds[column] = span.endMinutes;
    }
    group.push({ span, column });
    groupEnd = group.length === 1 ? span.endMinutes : Math.max(groupEnd, span.endMinutes);
  }
  close();
  return placed;
}
