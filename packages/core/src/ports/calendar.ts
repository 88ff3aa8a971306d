// Calendars and events; recurring series are expanded over the requested range.
import type { AttendeeStatus, Calendar, CalendarEvent, CalendarRange, EventReminder, Id, IsoDateTime, Result } from "@norvel/types";

export interface EventInput {
  readonly calendarId: Id;
  readonly title: string;
  readonly description?: string;
  readonly location?: string;
  readonly start: IsoDateTime;
  readonly end: IsoDateTime;
  readonly allDay?: boolean;
  /** People to invite; the user's own address is ignored. */
  readonly attendeeEmails?: readonly string[];
  readonly recurrenceRule?: string | null;
  readonly reminders?: readonly EventReminder[];
}

export interface FreeSlotQuery {
  readonly from: IsoDateTime;
  readonly to: IsoDateTime;
  readonly durationMinutes: number;
  readonly attendeeEmails?: readonly string[];
  /** True when absent. */
  readonly workingHoursOnly?: boolean;
}

export interface FreeSlot {
  readonly start: IsoDateTime;
  readonly end: IsoDateTime;
}

export type InviteResponse = Exclude<AttendeeStatus, "needs_action">;

/** Why the organizer hears nothing of an answer written to the calendar. */
export type InviteSilence =
  /** The user had given that very answer: nothing changed, so nothing is written nor sent. */
  | "same-answer"
  /**
   * The organizer's client keeps the scheduling to itself (SCHEDULE-AGENT other than SERVER on the
   * organizer): the server tells the organizer nothing.
   */
  | "organizer-client"
  /**
   * The user's own attendee line leaves the answer to the user's client (SCHEDULE-AGENT other than
   * SERVER on it): the server sends nothing, and this program sends no reply by mail.
   */
  | "own-client";

/** What became of an answer once it is in the calendar. */
export type InviteAnswer = { readonly organizerTold: true } | { readonly organizerTold: false; readonly silence: InviteSilence };

export interface CalendarService {
  listCalendars(): Promise<Result<readonly Calendar[]>>;
  listEvents(range: CalendarRange): Promise<Result<readonly CalendarEvent[]>>;
  /** A series or an occurrence identifier. */
  getEvent(eventId: Id): Promise<Result<CalendarEvent>>;
  createEvent(input: EventInput): Promise<Result<CalendarEvent>>;
  /** Only the fields given change. */
  updateEvent(eventId: Id, patch: Partial<EventInput>): Promise<Result<CalendarEvent>>;
  deleteEvent(eventId: Id): Promise<Result<void>>;
  respondToInvite(eventId: Id, status: InviteResponse): Promise<Result<InviteAnswer>>;
  findFreeSlots(query: FreeSlotQuery): Promise<Result<readonly FreeSlot[]>>;
}
