// The demonstration calendars in memory: weekly series expanded in Paris wall-clock time, events
// created and changed for the life of the page, invitations answered and free slots found.
import { err, ok, type Attendee, type CalendarEvent, type Id, type Result } from "@norvel/types";
import { forbidden, notFound, notImplemented, validation } from "../errors";
import { computeFreeSlots } from "../nextcloud/calendar/free-slots";
import { civilInZone, instantFromCivil } from "../nextcloud/ical/time";
import type { CalendarService, EventInput, InviteAnswer } from "../ports/calendar";
import { DEMO_OWNER } from "../auth/demo-auth/data";
import { BIRTHDAYS_ID, CALENDARS, CALENDAR_EVENTS, PARIS } from "./calendar-data";

export interface DemoCalendarOptions {
  readonly now?: () => number;
}

const SEPARATOR = "::";
const DAY_MS = 86_400_000;
const WEEKDAYS = ["SU", "MO", "TU", "WE", "TH", "FR", "SA"];

interface WeeklyRule {
  readonly days: readonly number[] | null;
  readonly interval: number;
  readonly untilMs: number | null;
  readonly count: number | null;
}

/** Only weekly rules are expanded here; anything else leaves the event at its own date. */
export function readWeeklyRule(text: string): WeeklyRule | null {
  const parts = new Map(
    text.split(";").map((piece) => {
      const at = piece.indexOf("=");
      return [piece.slice(0, at).trim().toUpperCase(), piece.slice(at + 1).trim()] as const;
    }),
  );
  if (parts.get("FREQ")?.toUpperCase() !== "WEEKLY") return null;
  const days = (parts.get("BYDAY") ?? "")
    .split(",")
    .map((d) => WEEKDAYS.indexOf(d.trim().toUpperCase()))
    .filter((d) => d >= 0);
  const interval = Number(parts.get("INTERVAL") ?? "1");
  const count = parts.has("COUNT") ? Number(parts.get("COUNT")) : null;
  let untilMs: number | null = null;
  const until = parts.get("UNTIL");
  if (until !== undefined) {
    const date = /^(\d{4})(\d{2})(\d{2})$/.exec(until);
    const dateTime = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z?$/i.exec(until);
    if (date) untilMs = Date.UTC(Number(date[1]), Number(date[2]) - 1, Number(date[3]), 23, 59, 59);
    else if (dateTime) {
      const [, y, mo, d, h, mi, s] = dateTime.map(Number) as number[];
      untilMs = Date.UTC(y!, mo! - 1, d!, h!, mi!, s!);
    }
  }
  return {
    days: days.length > 0 ? days : null,
    interval: Number.isInteger(interval) && interval > 0 ? interval : 1,
    untilMs,
    count: count !== null && Number.isInteger(count) && count > 0 ? count : null,
  };
}

const dateText = (y: number, m: number, d: number) => `${String(y).padStart(4, "0")}-${String(m).padStart(2, "0")}-${String(d).padStart(2, "0")}`;

/** The occurrences of a weekly series that overlap [fromMs, toMs), with their own ids. */
export function expandWeekly(event: CalendarEvent, rule: WeeklyRule, fromMs: number, toMs: number): CalendarEvent[] {
  const startMs = Date.parse(event.start);
  const duration = Date.parse(event.end) - startMs;
  const civil = civilInZone(startMs, PARIS);
  const firstDay = Date.UTC(civil.year, civil.month - 1, civil.day);
  const ownWeekday = new Date(firstDay).getUTCDay();
  const monday = firstDay - ((ownWeekday + 6) % 7) * DAY_MS;
  const days = rule.days ?? [ownWeekday];
  const out: CalendarEvent[] = [];
  let counted = 0;
  for (let day = firstDay; day <= toMs + DAY_MS; day += DAY_MS) {
    const date = new Date(day);
    const weekday = date.getUTCDay();
    const week = Math.floor((day - monday) / (7 * DAY_MS));
    if (!days.includes(weekday) || week % rule.interval !== 0) continue;
    const y = date.getUTCFullYear();
    const m = date.getUTCMonth() + 1;
    const d = date.getUTCDate();
    // The wall-clock time is kept: 9:00 stays 9:00 across the change of time.
    const at = day === firstDay ? startMs : instantFromCivil({ year: y, month: m, day: d, hour: civil.hour, minute: civil.minute, second: civil.second }, PARIS);
    if (at < startMs) continue;
    if (rule.untilMs !== null && at > rule.untilMs) break;
    if (rule.count !== null && counted >= rule.count) break;
    if (at >= toMs) break;
    counted += 1;
    if (at + duration > fromMs || (duration === 0 && at >= fromMs)) {
      const first = at === startMs;
      out.push({
        ...event,
        id: first ? event.id : `${event.id}${SEPARATOR}${dateText(y, m, d)}`,
        start: new Date(at).toISOString(),
        end: new Date(at + duration).toISOString(),
      });
    }
  }
  return out;
}

const copy = (e: CalendarEvent): CalendarEvent => ({ ...e, attendees: e.attendees.map((a) => ({ ...a })), reminders: e.reminders.map((r) => ({ ...r })) });
const ownerEmail = DEMO_OWNER.email.toLowerCase();

export function createDemoCalendarService(options: DemoCalendarOptions = {}): CalendarService {
  const now = options.now ?? Date.now;
  const calendars = CALENDARS.map((c) => ({ ...c }));
  const events = new Map<Id, CalendarEvent>(CALENDAR_EVENTS.map((e) => [e.id, copy(e)]));
  let counter = 0;

  function occurrences(event: CalendarEvent, fromMs: number, toMs: number): CalendarEvent[] {
    const rule = event.recurrenceRule ? readWeeklyRule(event.recurrenceRule) : null;
    if (rule) return expandWeekly(event, rule, fromMs, toMs);
    return Date.parse(event.start) < toMs && Date.parse(event.end) > fromMs ? [event] : [];
  }

  function inRange(fromMs: number, toMs: number, calendarIds?: readonly Id[]): CalendarEvent[] {
    const wanted = calendarIds && calendarIds.length > 0 ? new Set(calendarIds) : null;
    return [...events.values()]
      .filter((e) => wanted === null || wanted.has(e.calendarId))
      .flatMap((e) => occurrences(e, fromMs, toMs))
      .sort((a, b) => a.start.localeCompare(b.start))
      .map(copy);
  }

  const eventMissing = (id: Id) => notFound(`Événement ${id} introuvable`, { userMessage: "Cet événement n’existe plus dans l’agenda." });

  function attendeesFor(emails: readonly string[]): Attendee[] {
    const others = emails.map((e) => e.trim()).filter((e) => e !== "" && e.toLowerCase() !== ownerEmail);
    if (others.length === 0) return [];
    return [
      { email: DEMO_OWNER.email, name: DEMO_OWNER.displayName, status: "accepted", organizer: true, optional: false },
      ...others.map((email): Attendee => ({ email, status: "needs_action", organizer: false, optional: false })),
    ];
  }

  const endBeforeStart = () => validation("Fin antérieure au début", { userMessage: "La fin de l’événement doit suivre son début." });

  return {
    async listCalendars() {
      return ok(calendars.map((c) => ({ ...c })));
    },

    async listEvents(range) {
      const fromMs = Date.parse(range.from);
      const toMs = Date.parse(range.to);
      if (Number.isNaN(fromMs) || Number.isNaN(toMs)) {
        return err(validation("Plage de dates invalide", { userMessage: "La période demandée est invalide." }));
      }
      return ok(inRange(fromMs, toMs, range.calendarIds));
    },

    async getEvent(eventId) {
      const [seriesId, date] = eventId.split(SEPARATOR) as [string, string | undefined];
      const series = events.get(seriesId);
      if (!series) return err(eventMissing(eventId));
      if (date === undefined) return ok(copy(series));
      const day = Date.parse(`${date}T00:00:00Z`);
      if (Number.isNaN(day)) return err(eventMissing(eventId));
      const found = occurrences(series, day - DAY_MS, day + 2 * DAY_MS).find((o) => o.id === eventId);
      return found ? ok(copy(found)) : err(eventMissing(eventId));
    },

    async createEvent(input: EventInput): Promise<Result<CalendarEvent>> {
      const calendar = calendars.find((c) => c.id === input.calendarId);
      if (!calendar) return err(notFound(`Agenda ${input.calendarId} introuvable`, { userMessage: "Cet agenda n’existe pas." }));
      if (!calendar.writable) {
        return err(forbidden(`Agenda ${calendar.id} en lecture seule`, { userMessage: `L’agenda « ${calendar.name} » est en lecture seule.` }));
      }
      if (!(Date.parse(input.end) > Date.parse(input.start))) return err(endBeforeStart());
      counter += 1;
      const at = new Date(now()).toISOString();
      const event: CalendarEvent = {
        id: `evt-${now().toString(36)}-${counter}`,
        calendarId: calendar.id,
        title: input.title,
        ...(input.description ? { description: input.description } : {}),
        ...(input.location ? { location: input.location } : {}),
        start: new Date(Date.parse(input.start)).toISOString(),
        end: new Date(Date.parse(input.end)).toISOString(),
        allDay: input.allDay ?? false,
        attendees: attendeesFor(input.attendeeEmails ?? []),
        recurrenceRule: input.recurrenceRule ?? null,
        reminders: (input.reminders ?? []).map((r) => ({ ...r })),
        status: "confirmed",
        createdAt: at,
        updatedAt: at,
      };
      events.set(event.id, event);
      return ok(copy(event));
    },

    async updateEvent(eventId, patch) {
      if (eventId.includes(SEPARATOR)) {
        return err(
          notImplemented("Modification d’une occurrence isolée", {
            userMessage: "Modifier une seule occurrence d’un événement récurrent sera bientôt disponible.",
          }),
        );
      }
      const current = events.get(eventId);
      if (!current) return err(eventMissing(eventId));
      if (patch.calendarId !== undefined && patch.calendarId !== current.calendarId) {
        const calendar = calendars.find((c) => c.id === patch.calendarId);
        if (!calendar) return err(notFound(`Agenda ${patch.calendarId} introuvable`, { userMessage: "Cet agenda n’existe pas." }));
        if (!calendar.writable) {
          return err(forbidden(`Agenda ${calendar.id} en lecture seule`, { userMessage: `L’agenda « ${calendar.name} » est en lecture seule.` }));
        }
      }
      const { attendeeEmails, recurrenceRule, reminders, ...fields } = patch;
      const next: CalendarEvent = {
        ...current,
        ...Object.fromEntries(Object.entries(fields).filter(([, v]) => v !== undefined)),
        ...(recurrenceRule !== undefined ? { recurrenceRule } : {}),
        ...(reminders !== undefined ? { reminders: reminders.map((r) => ({ ...r })) } : {}),
        ...(attendeeEmails !== undefined ? { attendees: attendeesFor(attendeeEmails) } : {}),
        updatedAt: new Date(now()).toISOString(),
      };
      if (!(Date.parse(next.end) > Date.parse(next.start))) return err(endBeforeStart());
      events.set(eventId, next);
      return ok(copy(next));
    },

    async deleteEvent(eventId) {
      if (eventId.includes(SEPARATOR)) {
        return err(
          notImplemented("Suppression d’une occurrence isolée", {
            userMessage: "Supprimer une seule occurrence d’un événement récurrent sera bientôt disponible.",
          }),
        );
      }
      if (!events.delete(eventId)) return err(eventMissing(eventId));
      return ok();
    },

    async respondToInvite(eventId, status) {
      const seriesId = eventId.split(SEPARATOR)[0]!;
      const series = events.get(seriesId);
      if (!series) return err(eventMissing(eventId));
      if (!series.attendees.some((a) => a.email.toLowerCase() === ownerEmail)) {
        return err(validation("L’utilisateur n’est pas invité", { userMessage: "Vous n’êtes pas invité à cet événement." }));
      }
      if (series.status === "cancelled") {
        return err(validation("Événement annulé", { userMessage: "Cet événement est annulé : il n’attend plus de réponse." }));
      }
      if (series.attendees.every((a) => a.email.toLowerCase() !== ownerEmail || a.status === status)) {
        return ok<InviteAnswer>({ organizerTold: false, silence: "same-answer" });
      }
      events.set(seriesId, {
        ...series,
        attendees: series.attendees.map((a) => (a.email.toLowerCase() === ownerEmail ? { ...a, status } : a)),
        updatedAt: new Date(now()).toISOString(),
      });
      return ok<InviteAnswer>({ organizerTold: true });
    },

    async findFreeSlots(query) {
      const fromMs = Date.parse(query.from);
      const toMs = Date.parse(query.to);
      if (Number.isNaN(fromMs) || Number.isNaN(toMs) || fromMs >= toMs) {
        return err(validation("Plage de recherche invalide", { userMessage: "La période de recherche est invalide." }));
      }
      if (!(query.durationMinutes > 0)) return err(validation("Durée invalide", { userMessage: "La durée du rendez-vous doit être positive." }));
      const busy = inRange(fromMs, toMs).filter((e) => e.calendarId !== BIRTHDAYS_ID);
      return ok(computeFreeSlots(busy, query, PARIS, DEMO_OWNER.email));
    },
  };
}
