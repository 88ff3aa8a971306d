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

/** What became of an answer once it is in the calendar. */
export interface InviteAnswer {
  /**
   * False when the organizer's client keeps the scheduling to itself (SCHEDULE-AGENT=CLIENT): the
   * server then tells the organizer nothing, and the answer stays in the user's calendar only.
   */
  readonly organizerTold: boolean;
}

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
