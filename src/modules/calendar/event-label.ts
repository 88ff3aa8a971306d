// An event as a screen reader hears it in every view: what, which day, from when to when, then
// whether it clashes with another; the views draw the same facts for the eye.
import type { CalendarEvent } from "@norvel/types";
import { formatTime } from "../../lib/format";
import { dayLabel, startOfDay } from "./dates";
import { T } from "./texts";

const DAY_MS = 86_400_000;

// Whole days between two midnights, a change of clock included.
function daysBetween(from: Date, to: Date): number {
  return Math.round((startOfDay(to).getTime() - startOfDay(from).getTime()) / DAY_MS);
}

/**
 * "Livraison panneaux, lundi 31 août 2026, de 09:00 à 10:00, Chevauche un autre rendez-vous, Atelier".
 * `day`: the day whose column or cell draws this piece of the event; a whole-day event of several
 * days is named there by that day and which of its days it is ("jeudi 15 octobre 2026, toute la
 * journée, jour 2 sur 3"), not by its first day on every column.
 */
export function eventLabel(event: CalendarEvent, inConflict = false, day?: Date): string {
  const start = new Date(event.start);
  const known = !Number.isNaN(start.getTime());
  let shown = start;
  let piece = "";
  if (known && event.allDay && day !== undefined) {
    const end = new Date(event.end);
    const total = Number.isNaN(end.getTime()) ? 1 : Math.max(1, daysBetween(start, end));
    const rank = daysBetween(start, day);
    if (total > 1 && rank >= 0 && rank < total) {
      shown = day;
      piece = T.dayOfSpan(rank + 1, total);
    }
  }
  const parts = [
    event.title,
    known ? dayLabel(shown) : "",
    event.allDay ? T.heardAllDay : T.times(formatTime(event.start), formatTime(event.end)),
    piece,
    inConflict ? T.conflict : "",
    event.status === "cancelled" ? T.cancelled : "",
    event.location ?? "",
  ];
  return parts.filter((part) => part !== "").join(", ");
}
