// What the home page takes from the listings for the day: pure functions of the reference times,
// so that the same listing read again after midnight files its items under the new day.
import type { CalendarEvent, Task } from "@norvel/types";
import type { ReferenceTimes } from "../../app/reference-times";

const at = (iso: string) => new Date(iso).getTime();

/** Today 00:00 to the same hour three days later, as the events query asks it. */
export function eventRange(startOfToday: Date): { from: string; to: string } {
  const to = new Date(startOfToday.getFullYear(), startOfToday.getMonth(), startOfToday.getDate() + 3);
  return { from: startOfToday.toISOString(), to: to.toISOString() };
}

/**
 * Events of today: starting by the end of today and ending strictly after its start. An event
 * that ends exactly at midnight (yesterday's whole-day event, whose end is exclusive) is over.
 */
export function todaysEvents(events: readonly CalendarEvent[], times: ReferenceTimes): CalendarEvent[] {
  const start = times.startOfToday.getTime();
  const end = times.endOfToday.getTime();
  return events.filter((e) => at(e.start) <= end && at(e.end) > start);
}

export function nextEvents(events: readonly CalendarEvent[], times: ReferenceTimes): CalendarEvent[] {
  const end = times.endOfToday.getTime();
  return events.filter((e) => at(e.start) > end).slice(0, 3);
}

export function overdueTasks(tasks: readonly Task[], times: ReferenceTimes): Task[] {
  const now = times.now.getTime();
  return tasks.filter((t) => t.dueAt !== null && at(t.dueAt) < now);
}

export function tasksOfTheDay(tasks: readonly Task[], times: ReferenceTimes): Task[] {
  const now = times.now.getTime();
  const end = times.endOfToday.getTime();
  return tasks.filter((t) => t.dueAt !== null && at(t.dueAt) >= now && at(t.dueAt) <= end);
}

export function hasEnded(event: CalendarEvent, times: ReferenceTimes): boolean {
  return at(event.end) <= times.now.getTime();
}
