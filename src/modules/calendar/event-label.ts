// An event as a screen reader hears it in every view: what, which day, from when to when, then
// whether it clashes with another; the views draw the same facts for the eye.
import type { CalendarEvent } from "@norvel/types";
import { formatTime } from "../../lib/format";
import { dayLabel } from "./dates";
import { T } from "./texts";

/** "Livraison panneaux, lundi 31 août 2026, de 09:00 à 10:00, Chevauche un autre rendez-vous, Atelier" */
export function eventLabel(event: CalendarEvent, inConflict = false): string {
  const start = new Date(event.start);
  const parts = [
    event.title,
    Number.isNaN(start.getTime()) ? "" : dayLabel(start),
    event.allDay ? T.heardAllDay : T.times(formatTime(event.start), formatTime(event.end)),
    inConflict ? T.conflict : "",
    event.status === "cancelled" ? T.cancelled : "",
    event.location ?? "",
  ];
  return parts.filter((part) => part !== "").join(", ");
}
