// Calendar arithmetic of the screen, in the machine's local time: periods, the ranges asked of the
// service, headings and day keys. Days are counted on the calendar, never as 24 hours, so the days
// of a clock change keep their place.
import type { CalendarViewMode } from "@norvel/types";

export const HOUR_HEIGHT = 48;
export const SCROLL_TO_HOUR = 7;
export const SLOT_STEP_MINUTES = 15;
export const MIN_EVENT_MINUTES = 20;
export const MONTH_CELLS = 42;

export function startOfDay(date: Date): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate());
}

export function addDays(date: Date, days: number): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + days, date.getHours(), date.getMinutes());
}

/** Monday 00:00 of the week holding the date. */
export function mondayOf(date: Date): Date {
  const day = startOfDay(date);
  const fromMonday = (day.getDay() + 6) % 7;
  return addDays(day, -fromMonday);
}

/** The 42 days of the month grid: six weeks from the Monday of the week holding the 1st. */
export function monthGridDays(anchor: Date): Date[] {
  const first = mondayOf(new Date(anchor.getFullYear(), anchor.getMonth(), 1));
  return Array.from({ length: MONTH_CELLS }, (_, i) => addDays(first, i));
}

export interface Range {
  readonly from: string;
  readonly to: string;
}

/** What the view shows, asked of the service: a month asks for its whole grid, not its month alone. */
export function rangeFor(mode: CalendarViewMode, anchor: Date): Range {
  const span = (from: Date, to: Date): Range => ({ from: from.toISOString(), to: to.toISOString() });
  switch (mode) {
    case "day":
      return span(startOfDay(anchor), addDays(startOfDay(anchor), 1));
    case "week":
    case "agenda":
      return span(mondayOf(anchor), addDays(mondayOf(anchor), 7));
    case "month": {
      const days = monthGridDays(anchor);
      return span(days[0]!, addDays(days[MONTH_CELLS - 1]!, 1));
    }
  }
}

/** One period back (-1) or forward (+1). */
export function moveAnchor(mode: CalendarViewMode, anchor: Date, direction: -1 | 1): Date {
  if (mode === "day") return addDays(anchor, direction);
  if (mode === "month") {
    // The 1st, so that 31 January moves to February and not to 3 March.
    return new Date(anchor.getFullYear(), anchor.getMonth() + direction, 1);
  }
  return addDays(anchor, 7 * direction);
}

/** "2026-03-29": the local calendar day of an instant. */
export function localDayKey(value: string | Date): string {
  const d = typeof value === "string" ? new Date(value) : value;
  if (Number.isNaN(d.getTime())) return "";
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** Both on the same local calendar day. */
export function sameDay(iso: string, date: Date): boolean {
  return localDayKey(iso) === localDayKey(date);
}

const formats = new Map<string, Intl.DateTimeFormat>();
function fr(key: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  let f = formats.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat("fr-FR", options);
    formats.set(key, f);
  }
  return f;
}

function capitalised(text: string): string {
  return text.charAt(0).toLocaleUpperCase("fr-FR") + text.slice(1);
}

/** "Septembre 2026" */
export function monthTitle(anchor: Date): string {
  return capitalised(fr("month", { month: "long", year: "numeric" }).format(anchor));
}

/** "jeudi 3 septembre, 2 événements": a day of the month grid as a screen reader names it. */
export function dayCellLabel(day: Date, events: number): string {
  const date = fr("cell", { weekday: "long", day: "numeric", month: "long" }).format(day);
  return `${date}, ${events === 0 ? "aucun événement" : events === 1 ? "1 événement" : `${events} événements`}`;
}

/** "lundi 31 août 2026": a day column or an event's day as a screen reader names it. */
export function dayLabel(day: Date): string {
  return fr("daylong", { weekday: "long", day: "numeric", month: "long", year: "numeric" }).format(day);
}

/** "31 août – 6 septembre" */
export function weekTitle(anchor: Date): string {
  const f = fr("daymonth", { day: "numeric", month: "long" });
  const monday = mondayOf(anchor);
  return `${f.format(monday)} – ${f.format(addDays(monday, 6))}`;
}

/** "LUN." as the column head of the time grid. */
export function weekdayShort(day: Date): string {
  return fr("weekday", { weekday: "short" }).format(day).toLocaleUpperCase("fr-FR");
}

/** "07:00" for the hour gutter. */
export function hourLabel(hour: number): string {
  return `${String(hour).padStart(2, "0")}:00`;
}

/** "14:30" from minutes since midnight; 1440 reads "24:00" nowhere: it becomes "00:00". */
export function timeOfMinutes(minutes: number): string {
  const m = ((minutes % 1440) + 1440) % 1440;
  return `${String(Math.floor(m / 60)).padStart(2, "0")}:${String(m % 60).padStart(2, "0")}`;
}

/** Minutes since local midnight as the clock reads them (a clock change does not shift the grid). */
export function wallMinutes(date: Date): number {
  return date.getHours() * 60 + date.getMinutes();
}

/** "2026-03-29" as a local date input gives it. */
export function dateInputValue(date: Date): string {
  return localDayKey(date);
}

/** The local instant of a date field and a time field, or null when either is unreadable. */
export function localInstant(date: string, time: string): Date | null {
  const d = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  const t = /^(\d{2}):(\d{2})$/.exec(time);
  if (!d || !t) return null;
  const [year, month, day, hour, minute] = [Number(d[1]), Number(d[2]), Number(d[3]), Number(t[1]), Number(t[2])];
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) return null;
  const instant = new Date(year, month - 1, day, hour, minute);
  // 31 February or a day past the month's end would roll over silently.
  if (instant.getMonth() !== month - 1 || instant.getDate() !== day) return null;
  return instant;
}
