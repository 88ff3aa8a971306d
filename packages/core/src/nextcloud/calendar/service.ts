// The calendar service over the user's CalDAV calendars. Every write is conditional on the entity tag
// just read (or on the absence of the file), so a change made elsewhere is never overwritten.
import { err, ok, type Calendar, type CalendarEvent, type Capability, type Result } from "@norvel/types";
import { forbidden, notFound, notImplemented, upstreamUnavailable, validation } from "../../errors";
import type { CalendarService, EventInput, InviteAnswer, InviteResponse } from "../../ports/calendar";
import {
  deleteObject,
  discoverCalendars,
  fetchObject,
  fetchUserAddresses,
  moveObject,
  objectPath,
  putObject,
  queryEvents,
  type CalDavCalendar,
  type CalDavObject,
  type UserAddresses,
} from "../caldav/requests";
import { isObjectName } from "../caldav/multistatus";
import type { NextcloudClient } from "../client";
import type { ICalEvent } from "../ical/events";
import { extractTimeZoneComponents, isoOf, localTimeZone } from "../ical/time";
import { buildICalendar, draftFromEvent, type DraftAttendee, type DraftReminder, type ICalEventDraft } from "../ical/writer";
import { randomUid } from "../uid";
import {
  BIRTHDAYS_CALENDAR_ID,
  couleurParDefaut,
  eventsFromIcs,
  isSeries,
  OCCURRENCE_SEPARATOR,
  occurrenceEntries,
  readObject,
  readOccurrenceRef,
  refersTo,
  seriesIdOf,
  toCalendarEvent,
  type OccurrenceRef,
  type ReadObject,
} from "./events";
import { computeFreeSlots } from "./free-slots";

export const NEXTCLOUD_CALENDAR_CAPABILITIES: readonly Capability[] = ["calendar.read", "calendar.write", "calendar.invite"];

export interface CalendarServiceOptions {
  /** Display zone; the machine's by default. */
  readonly timeZone?: string;
  readonly now?: () => Date;
  readonly newUid?: () => string;
  /**
   * The address of the account's mailbox: the user's own, which organizes the user's meetings
   * when the principal names no mail address (its calendar-user-address-set holding only its URL).
   */
  readonly mailAddress?: string;
}

interface LocatedEvent {
  readonly calendar: CalDavCalendar;
  readonly fileName: string;
  readonly seriesId: string;
  /** What an occurrence id names after "::", else null. */
  readonly occurrence: OccurrenceRef | null;
  readonly path: string;
}

interface LoadedObject {
  readonly object: CalDavObject;
  readonly read: ReadObject;
}

/** Lines of a series' master that an occurrence it redefines must not carry: recurrence and alarm state. */
const SERIES_ONLY = /^(RDATE|EXRULE|X-MOZ-LASTACK|X-MOZ-SNOOZE-TIME(-\d+)?)[;:]/i;
const ALARM_STATE = /^(ACKNOWLEDGED|X-MOZ-LASTACK)[;:]/i;
const DAY_MS = 86_400_000;
const collator = new Intl.Collator("fr");

function eventNotFound(id: string) {
  return notFound(`Événement ${id} introuvable`, { userMessage: "Cet événement n’existe plus dans l’agenda." });
}

function readOnly(calendar: CalDavCalendar) {
  return forbidden(`Agenda ${calendar.id} en lecture seule`, {
    userMessage: `L’agenda « ${calendar.displayName} » est en lecture seule.`,
  });
}

function endBeforeStart() {
  return validation("Fin antérieure au début", { userMessage: "La fin de l’événement doit suivre son début." });
}

function singleOccurrence(geste: "Modification" | "Suppression") {
  return notImplemented(`${geste} d’une occurrence isolée`, {
    userMessage: `${geste} d’une seule occurrence d’un événement récurrent sera bientôt disponible.`,
  });
}

/** An id is a series id, optionally followed by "::" and an occurrence's date or instant. */
function splitEventId(id: string, zone: string): { seriesId: string; occurrence: OccurrenceRef | null } {
  const at = id.lastIndexOf(OCCURRENCE_SEPARATOR);
  const ref = at >= 0 ? readOccurrenceRef(id.slice(at + OCCURRENCE_SEPARATOR.length), zone) : null;
  return ref ? { seriesId: id.slice(0, at), occurrence: ref } : { seriesId: id, occurrence: null };
}

/** The redefined occurrence a reference names; for a date alone, the day's first. */
function overrideFor(overrides: ReadonlyMap<number, ICalEvent>, ref: OccurrenceRef, zone: string): [number, ICalEvent] | undefined {
  return [...overrides].sort(([a], [b]) => a - b).find(([instant]) => refersTo(ref, instant, zone));
}

/** A window around the occurrence a reference names, wide enough for any zone. */
function windowOf(ref: OccurrenceRef): { fromMs: number; toMs: number } | null {
  const day = ref.instantMs ?? Date.parse(`${ref.date}T00:00:00Z`);
  return Number.isFinite(day) ? { fromMs: day - DAY_MS, toMs: day + 2 * DAY_MS } : null;
}

/**
 * The reminders the user asked for, each written with the lines of the alarm it was read from when
 * the user left that alarm as it was; an absolute trigger stays only while the start does not move.
 */
function keptReminders(wanted: readonly DraftReminder[], current: readonly DraftReminder[], startKept: boolean): DraftReminder[] {
  const unused = [...current];
  return wanted.map((reminder) => {
    const at = unused.findIndex(
      (c) => c.lines && c.minutesBefore === reminder.minutesBefore && c.method === reminder.method && (c.relative || startKept),
    );
    if (at < 0) return { minutesBefore: reminder.minutesBefore, method: reminder.method };
    return unused.splice(at, 1)[0]!;
  });
}

/** Who the user is in calendars: every address an invitation may name, and the one the user writes. */
interface Identity {
  /** Trimmed and lower-cased. */
  readonly own: ReadonlySet<string>;
  /** Organizer and the user's own attendee line: the account's mail address when the server knows one. */
  readonly address: string;
}

/**
 * The principal's addresses and mail address, then the mailbox's, as other calendar clients take
 * the account's own address where the server names none: a meeting is organized by an address,
 * never by the account's id. The DAV user id is kept among the user's own for files written
 * before (ORGANIZER:mailto:alice), so that those stay answerable.
 */
function identityOf(found: UserAddresses | null, username: string, mailAddress: string | undefined): Identity {
  const mailbox = mailAddress?.trim() || undefined;
  const address = found?.email ?? found?.addresses[0] ?? mailbox ?? username;
  const own = new Set(
    [username, address, mailbox ?? "", ...(found?.addresses ?? [])].map((a) => a.trim().toLowerCase()).filter((a) => a !== ""),
  );
  return { own, address };
}

/** The user's own lines marked, so that an invitation to any of their addresses can be answered. */
function withSelf(event: CalendarEvent, me: Identity): CalendarEvent {
  if (!event.attendees.some((attendee) => me.own.has(attendee.email.trim().toLowerCase()))) return event;
  return { ...event, attendees: event.attendees.map((a) => (me.own.has(a.email.trim().toLowerCase()) ? { ...a, self: true } : a)) };
}

const PARTSTAT_OF: Readonly<Record<string, string>> = {
  accepted: "ACCEPTED",
  declined: "DECLINED",
  tentative: "TENTATIVE",
  needs_action: "NEEDS-ACTION",
};

export function createNextcloudCalendarService(client: NextcloudClient, options: CalendarServiceOptions = {}): CalendarService {
  const zone = () => options.timeZone ?? localTimeZone();
  const now = () => options.now?.() ?? new Date();
  const newUid = options.newUid ?? (() => randomUid(now));
  let cache: CalDavCalendar[] | null = null;
  let identity: Promise<Identity> | null = null;

  /** Read once and kept until the calendars are listed again; a server that does not answer leaves the user id. */
  function whoAmI(): Promise<Identity> {
    identity ??= fetchUserAddresses(client).then((found) => identityOf(found.ok ? found.value : null, client.config.username, options.mailAddress));
    return identity;
  }

  async function rediscover(): Promise<Result<CalDavCalendar[]>> {
    const found = await discoverCalendars(client);
    if (found.ok) cache = found.value;
    return found;
  }

  async function calendars(): Promise<Result<CalDavCalendar[]>> {
    return cache ? ok(cache) : rediscover();
  }

  async function calendarFor(id: string): Promise<Result<CalDavCalendar>> {
    const known = await calendars();
    if (!known.ok) return known;
    let found = known.value.find((calendar) => calendar.id === id);
    if (!found) {
      const again = await rediscover();
      if (!again.ok) return again;
      found = again.value.find((calendar) => calendar.id === id);
    }
    return found ? ok(found) : err(notFound(`Agenda ${id} introuvable`, { userMessage: "Cet agenda n’existe pas sur le serveur." }));
  }

  async function locate(id: string): Promise<Result<LocatedEvent>> {
    const { seriesId, occurrence } = splitEventId(id, zone());
    const slash = seriesId.indexOf("/");
    if (slash <= 0 || slash === seriesId.length - 1) return err(eventNotFound(id));
    const fileName = seriesId.slice(slash + 1);
    if (!isObjectName(fileName)) return err(eventNotFound(id));
    const calendar = await calendarFor(seriesId.slice(0, slash));
    if (!calendar.ok) return calendar.error.code === "not_found" ? err(eventNotFound(id)) : calendar;
    return ok({ calendar: calendar.value, fileName, seriesId, occurrence, path: objectPath(calendar.value.path, fileName) });
  }

  async function load(path: string): Promise<Result<LoadedObject>> {
    const object = await fetchObject(client, path);
    if (!object.ok) return object;
    const read = readObject(object.value.ics, zone());
    if (!read) {
      return err(
        upstreamUnavailable(`Fichier iCalendar illisible : ${path}`, { userMessage: "Le serveur a renvoyé un événement illisible." }),
      );
    }
    return ok({ object: object.value, read });
  }

  /** The event file as it will be written again: its time-zone blocks and its redefined occurrences. */
  function republished(loaded: LoadedObject, master: ICalEventDraft, overrides: readonly ICalEventDraft[]): string {
    return buildICalendar({ ...master, timeZoneComponent: extractTimeZoneComponents(loaded.object.ics), overrides });
  }

  /** Redefined occurrences as read, stamped with the time of the new write. */
  function overrideDrafts(events: Iterable<ICalEvent>, stamp: string | undefined): ICalEventDraft[] {
    return [...events].map((event) => ({ ...draftFromEvent(event, zone()), dtstamp: stamp }));
  }

  function toCalendar(calendar: CalDavCalendar): Calendar {
    const kind = calendar.subscribed
      ? "subscribed"
      : calendar.id === BIRTHDAYS_CALENDAR_ID
        ? "birthdays"
        : calendar.shared
          ? "shared"
          : "personal";
    return {
      id: calendar.id,
      name: calendar.displayName,
      color: calendar.color ?? couleurParDefaut(calendar.displayName),
      kind,
      ownerId: calendar.ownerId ?? client.config.username,
      writable: calendar.writable,
      visible: calendar.enabled,
    };
  }

  async function eventsOver(list: readonly CalDavCalendar[], from: string, to: string): Promise<Result<CalendarEvent[]>> {
    const range = { fromMs: Date.parse(from), toMs: Date.parse(to) };
    const [reports, me] = await Promise.all([Promise.all(list.map((calendar) => queryEvents(client, calendar.path, from, to))), whoAmI()]);
    const events: CalendarEvent[] = [];
    for (const [index, report] of reports.entries()) {
      // A week shown with one calendar missing would mislead.
      if (!report.ok) return report;
      const calendar = list[index]!;
      for (const object of report.value) {
        if (!isObjectName(object.name)) continue;
        for (const event of eventsFromIcs(object.ics, calendar.id, object.name, zone(), range)) events.push(withSelf(event, me));
      }
    }
    events.sort((a, b) => (a.start < b.start ? -1 : a.start > b.start ? 1 : collator.compare(a.title, b.title)));
    return ok(events);
  }

  /** The user first, then the invitees other than the user. */
  function participantsFor(emails: readonly string[], known: readonly DraftAttendee[], me: Identity): DraftAttendee[] {
    const isMe = (email: string) => me.own.has(email.trim().toLowerCase());
    const invitees = emails.map((email) => email.trim()).filter((email) => email !== "" && !isMe(email));
    if (invitees.length === 0) return [];
    // Already on the list, the user keeps their own line and answer.
    const self: DraftAttendee = known.find((attendee) => isMe(attendee.email)) ?? {
      email: me.address,
      name: client.config.displayName,
      partstat: "ACCEPTED",
    };
    return [
      self,
      ...invitees.map((email) => {
        // Someone already invited keeps their answer.
        const already = known.find((attendee) => attendee.email.toLowerCase() === email.toLowerCase());
        return already ?? { email, partstat: "NEEDS-ACTION", optional: false };
      }),
    ];
  }

  function validSpan(start: string, end: string): Result<{ startMs: number; endMs: number }> {
    const startMs = Date.parse(start);
    const endMs = Date.parse(end);
    if (!Number.isFinite(startMs) || !Number.isFinite(endMs)) {
      return err(validation("Dates d’événement illisibles", { userMessage: "Les dates de l’événement sont invalides." }));
    }
    return endMs > startMs ? ok({ startMs, endMs }) : err(endBeforeStart());
  }

  function answerFrom(ics: string, calendarId: string, fileName: string, createdFallback: string, updatedAt: string) {
    const read = readObject(ics, zone());
    if (!read) return err(eventNotFound(seriesIdOf(calendarId, fileName)));
    const event = toCalendarEvent(read.master, seriesIdOf(calendarId, fileName), calendarId);
    return ok({ ...event, createdAt: read.master.created ?? createdFallback, updatedAt });
  }

  /** A component with the patch applied: its fields, its participants, a new sequence and stamp. */
  function patched(
    current: ICalEventDraft,
    patch: Partial<EventInput>,
    span: { startMs: number; endMs: number },
    stamp: string,
    me: Identity,
  ): ICalEventDraft {
    const currentAttendees = current.attendees ?? [];
    // Taking over someone else's meeting would send the replies to the wrong person.
    let organizer: DraftAttendee | null = current.organizer ?? null;
    let attendees: readonly DraftAttendee[] = currentAttendees;
    if (patch.attendeeEmails !== undefined) {
      const participants = participantsFor(patch.attendeeEmails, currentAttendees, me);
      organizer ??= participants[0] ? { email: participants[0].email, name: participants[0].name } : null;
      const organizerEmail = organizer?.email.toLowerCase();
      // An organizer that the file lists among the attendees too (as chair) stays there.
      attendees = participants.filter((p) => p.email.toLowerCase() !== organizerEmail || p.line !== undefined);
    } else if (!organizer && attendees.length > 0) {
      organizer = { email: me.address, name: client.config.displayName };
    }
    const start = isoOf(span.startMs)!;
    const end = isoOf(span.endMs)!;
    const allDay = patch.allDay ?? current.allDay;
    const spanKept = start === isoOf(Date.parse(current.start)) && end === isoOf(Date.parse(current.end)) && allDay === current.allDay;
    return {
      ...current,
      summary: patch.title ?? current.summary,
      description: patch.description ?? current.description,
      location: patch.location ?? current.location,
      allDay,
      reminders: patch.reminders ? keptReminders(patch.reminders, current.reminders ?? [], start === isoOf(Date.parse(current.start))) : current.reminders,
      start,
      end,
      // A DURATION stands for the span it gave; a new span is written as DTEND.
      duration: spanKept ? current.duration : undefined,
      organizer,
      attendees,
      sequence: (current.sequence ?? 0) + 1,
      dtstamp: stamp,
    };
  }

  /**
   * One occurrence changed alone: written as a component of the same file that redefines it
   * (RECURRENCE-ID), the series and its other occurrences left as they were.
   */
  async function updateOccurrence(located: LocatedEvent, occurrence: OccurrenceRef, id: string, patch: Partial<EventInput>): Promise<Result<CalendarEvent>> {
    const { calendar, fileName, path } = located;
    if (patch.calendarId !== undefined && patch.calendarId !== calendar.id) {
      return err(
        validation("Occurrence isolée vers un autre agenda", {
          userMessage: "Une seule occurrence ne peut pas changer d’agenda : déplacez toute la série.",
        }),
      );
    }
    const loaded = await load(path);
    if (!loaded.ok) return loaded;
    const { master, overrides } = loaded.value.read;
    if (!isSeries(master)) return err(eventNotFound(id));
    // Its RECURRENCE-ID names it as the series' DTSTART does, a date or a time: it cannot change kind alone.
    if (patch.allDay !== undefined && patch.allDay !== master.allDay) {
      return err(
        validation("Occurrence isolée vers ou depuis la journée entière", {
          userMessage: "Une seule occurrence ne peut pas devenir une journée entière, ni cesser de l’être : modifiez toute la série.",
        }),
      );
    }

    let instant: number;
    let base: ICalEventDraft;
    const redefined = overrideFor(overrides, occurrence, zone());
    if (redefined) {
      instant = redefined[0];
      base = draftFromEvent(redefined[1], zone());
    } else {
      const window = windowOf(occurrence);
      if (!window) return err(eventNotFound(id));
      // The first occurrence carries the series id; asked by its date or instant, it is this one too.
      const computed = occurrenceEntries(loaded.value.object.ics, calendar.id, fileName, zone(), window)
        .filter((entry) => refersTo(occurrence, entry.instantMs, zone()))
        .sort((a, b) => a.instantMs - b.instantMs)[0]?.event;
      if (!computed) return err(eventNotFound(id));
      instant = Date.parse(computed.start);
      const series = draftFromEvent(master, zone());
      base = {
        ...series,
        start: computed.start,
        end: computed.end,
        duration: undefined,
        recurrenceRule: null,
        exceptionDates: [],
        recurrenceId: isoOf(instant)!,
        // The server refuses an occurrence that repeats; the master's snoozes and acknowledgements are its own.
        unknownProperties: (series.unknownProperties ?? []).filter((line) => !SERIES_ONLY.test(line)),
        reminders: (series.reminders ?? []).map((reminder) =>
          reminder.lines ? { ...reminder, lines: reminder.lines.filter((line) => !ALARM_STATE.test(line)) } : reminder,
        ),
      };
    }
    const current = base;
    const span = validSpan(patch.start ?? current.start, patch.end ?? current.end);
    if (!span.ok) return span;
    const stamp = now().toISOString();
    const masterDraft: ICalEventDraft = { ...draftFromEvent(master, zone()), dtstamp: stamp };
    // Never below the series' own: the attendees' clients take the newest.
    // It stays timed or whole-day like the series: its RECURRENCE-ID names it as the series' DTSTART does.
    const kept = { ...patch, allDay: current.allDay };
    const changed = patched({ ...current, sequence: Math.max(current.sequence ?? 0, masterDraft.sequence ?? 0) }, kept, span.value, stamp, await whoAmI());
    // In the order of the occurrences they redefine, as they were.
    const components = [...overrides.keys(), ...(overrides.has(instant) ? [] : [instant])].sort((x, y) => x - y);
    const drafts = components.map((at) =>
      at === instant ? { ...changed, recurrenceRule: null } : overrideDrafts([overrides.get(at)!], stamp)[0]!,
    );
    const text = republished(loaded.value, masterDraft, drafts);
    const written = await putObject(client, path, text, loaded.value.object.etag);
    if (!written.ok) return written;
    const read = readObject(text, zone());
    const stored = read?.overrides.get(instant);
    if (!read || !stored) return err(eventNotFound(id));
    const event = toCalendarEvent(stored, id, calendar.id, undefined, read.master.recurrenceRule);
    return ok({ ...event, createdAt: read.master.created ?? stamp, updatedAt: stamp });
  }

  async function readEvent(id: string): Promise<Result<CalendarEvent>> {
    const located = await locate(id);
    if (!located.ok) return located;
    const { calendar, fileName, seriesId, occurrence, path } = located.value;
    const object = await fetchObject(client, path);
    if (!object.ok) return object;
    const read = readObject(object.value.ics, zone());
    if (!read) return err(eventNotFound(id));
    // Read from the stored object: an excluded or moved first occurrence leaves no trace of the
    // series id in an expansion.
    if (occurrence === null) return ok(toCalendarEvent(read.master, seriesId, calendar.id));
    const redefined = overrideFor(read.overrides, occurrence, zone());
    if (redefined) return ok(toCalendarEvent(redefined[1], id, calendar.id, undefined, read.master.recurrenceRule));
    const window = windowOf(occurrence);
    if (!window) return err(eventNotFound(id));
    const found = occurrenceEntries(object.value.ics, calendar.id, fileName, zone(), window)
      .filter((entry) => refersTo(occurrence, entry.instantMs, zone()))
      .sort((a, b) => a.instantMs - b.instantMs)[0];
    return found ? ok({ ...found.event, id }) : err(eventNotFound(id));
  }

  return {
    async listCalendars() {
      identity = null;
      const found = await rediscover();
      if (!found.ok) return found;
      return ok(found.value.map(toCalendar));
    },

    async listEvents(range) {
      if (!Number.isFinite(Date.parse(range.from)) || !Number.isFinite(Date.parse(range.to))) {
        return err(validation("Plage de dates invalide", { userMessage: "La période demandée est invalide." }));
      }
      const known = await calendars();
      if (!known.ok) return known;
      const wanted = range.calendarIds && range.calendarIds.length > 0 ? new Set(range.calendarIds) : null;
      return eventsOver(
        known.value.filter((calendar) => !wanted || wanted.has(calendar.id)),
        range.from,
        range.to,
      );
    },

    async getEvent(id) {
      const [found, me] = await Promise.all([readEvent(id), whoAmI()]);
      return found.ok ? ok(withSelf(found.value, me)) : found;
    },

    async createEvent(input) {
      const calendar = await calendarFor(input.calendarId);
      if (!calendar.ok) return calendar;
      if (!calendar.value.writable) return err(readOnly(calendar.value));
      const span = validSpan(input.start, input.end);
      if (!span.ok) return span;
      const stamp = now().toISOString();
      const uid = newUid();
      const fileName = `${uid}.ics`;
      const participants = participantsFor(input.attendeeEmails ?? [], [], await whoAmI());
      const organizer = participants[0] ?? null;
      const text = buildICalendar({
        uid,
        summary: input.title,
        description: input.description,
        location: input.location,
        start: isoOf(span.value.startMs)!,
        end: isoOf(span.value.endMs)!,
        allDay: input.allDay ?? false,
        timeZone: zone(),
        organizer: organizer ? { email: organizer.email, name: organizer.name } : null,
        attendees: participants.slice(1),
        reminders: input.reminders ?? [],
        recurrenceRule: input.recurrenceRule ?? null,
        status: "CONFIRMED",
        sequence: 0,
        created: stamp,
        dtstamp: stamp,
      });
      const written = await putObject(client, objectPath(calendar.value.path, fileName), text, null);
      if (!written.ok) return written;
      return answerFrom(text, calendar.value.id, fileName, stamp, stamp);
    },

    async updateEvent(id, patch: Partial<EventInput>) {
      const located = await locate(id);
      if (!located.ok) return located;
      const { calendar, fileName, occurrence } = located.value;
      if (!calendar.writable) return err(readOnly(calendar));
      if (occurrence !== null) return updateOccurrence(located.value, occurrence, id, patch);
      let loaded = await load(located.value.path);
      if (!loaded.ok) return loaded;
      const master = loaded.value.read.master;
      const span = validSpan(patch.start ?? master.start.iso, patch.end ?? master.end.iso);
      if (!span.ok) return span;

      let target = calendar;
      let path = located.value.path;
      if (patch.calendarId !== undefined && patch.calendarId !== calendar.id) {
        const other = await calendarFor(patch.calendarId);
        if (!other.ok) return other;
        if (!other.value.writable) return err(readOnly(other.value));
        const destination = objectPath(other.value.path, fileName);
        const moved = await moveObject(client, path, destination, loaded.value.object.etag);
        if (!moved.ok) return moved;
        target = other.value;
        path = destination;
        loaded = await load(path);
        if (!loaded.ok) return loaded;
      }

      const current = draftFromEvent(loaded.value.read.master, zone());
      const stamp = now().toISOString();
      const draft: ICalEventDraft = {
        ...patched(current, patch, span.value, stamp, await whoAmI()),
        recurrenceRule: "recurrenceRule" in patch ? (patch.recurrenceRule ?? null) : current.recurrenceRule,
      };
      const text = republished(loaded.value, draft, overrideDrafts(loaded.value.read.overrides.values(), stamp));
      const written = await putObject(client, path, text, loaded.value.object.etag);
      if (!written.ok) return written;
      return answerFrom(text, target.id, fileName, stamp, stamp);
    },

    async deleteEvent(id) {
      const located = await locate(id);
      if (!located.ok) return located;
      if (located.value.occurrence !== null) return err(singleOccurrence("Suppression"));
      if (!located.value.calendar.writable) return err(readOnly(located.value.calendar));
      const object = await fetchObject(client, located.value.path);
      if (!object.ok) return object;
      return deleteObject(client, located.value.path, object.value.etag);
    },

    async respondToInvite(id, status: InviteResponse) {
      const located = await locate(id);
      if (!located.ok) return located;
      const loaded = await load(located.value.path);
      if (!loaded.ok) return loaded;
      const { master, overrides } = loaded.value.read;
      const { own } = await whoAmI();
      const isUser = (email: string) => own.has(email.trim().toLowerCase());
      if (!master.attendees.some((attendee) => isUser(attendee.email))) {
        return err(validation("L’utilisateur n’est pas invité", { userMessage: "Vous n’êtes pas invité à cet événement." }));
      }
      // A cancelled meeting takes no more answers: the server would send none of them.
      if (master.status === "cancelled") {
        return err(validation("Événement annulé", { userMessage: "Cet événement est annulé : il n’attend plus de réponse." }));
      }
      const partstat = PARTSTAT_OF[status]!;
      const components = [master, ...overrides.values()];
      const given = components.every((event) => event.attendees.every((attendee) => !isUser(attendee.email) || attendee.partstat === partstat));
      // The same answer again changes nothing the server would send: nothing is written either.
      if (given) return ok<InviteAnswer>({ organizerTold: false, silence: "same-answer" });
      const answered = (event: ICalEvent): ICalEvent => ({
        ...event,
        attendees: event.attendees.map((attendee) => (isUser(attendee.email) ? { ...attendee, partstat } : attendee)),
      });
      const stamp = now().toISOString();
      const draft = { ...draftFromEvent(answered(master), zone()), dtstamp: stamp };
      const text = republished(loaded.value, draft, overrideDrafts([...overrides.values()].map(answered), stamp));
      const written = await putObject(client, located.value.path, text, loaded.value.object.etag);
      if (!written.ok) return written;
      // The server schedules (and tells the organizer) only where both ends leave that to it: an
      // agent other than SERVER on the organizer, or on the user's own line, keeps it from sending.
      const byServer = (agent: string | undefined) => agent === undefined || agent === "SERVER";
      if (!byServer(master.organizer?.scheduleAgent)) return ok<InviteAnswer>({ organizerTold: false, silence: "organizer-client" });
      if (master.attendees.some((attendee) => isUser(attendee.email) && !byServer(attendee.scheduleAgent))) {
        return ok<InviteAnswer>({ organizerTold: false, silence: "own-client" });
      }
      return ok<InviteAnswer>({ organizerTold: true });
    },

    async findFreeSlots(query) {
      const from = Date.parse(query.from);
      const to = Date.parse(query.to);
      if (!Number.isFinite(from) || !Number.isFinite(to) || from >= to) {
        return err(validation("Plage de recherche invalide", { userMessage: "La période de recherche est invalide." }));
      }
      if (!(query.durationMinutes > 0)) {
        return err(validation("Durée invalide", { userMessage: "La durée du rendez-vous doit être positive." }));
      }
      const known = await calendars();
      if (!known.ok) return known;
      // Birthdays occupy nobody.
      const events = await eventsOver(
        known.value.filter((calendar) => calendar.id !== BIRTHDAYS_CALENDAR_ID),
        query.from,
        query.to,
      );
      if (!events.ok) return events;
      return ok(computeFreeSlots(events.value, query, zone(), [...(await whoAmI()).own]));
    },
  };
}
