// Calendars and events.
import type { Id, IsoDateTime } from "./primitives";

export type CalendarKind = "personal" | "shared" | "subscribed" | "birthdays";

export interface Calendar {
  readonly id: Id;
  readonly name: string;
  /** "#" and six hexadecimal digits. */
  readonly color: string;
  readonly kind: CalendarKind;
  readonly ownerId: Id;
  readonly writable: boolean;
  readonly visible: boolean;
}

export type AttendeeStatus = "accepted" | "declined" | "tentative" | "needs_action";

export interface Attendee {
  readonly email: string;
  readonly name?: string;
  readonly status: AttendeeStatus;
  readonly organizer: boolean;
  readonly optional: boolean;
  /** The user, named by one of the addresses the server knows them by (not always the account's own). */
  readonly self?: boolean;
}

export interface EventReminder {
  readonly minutesBefore: number;
  readonly method: "notification" | "email";
}

export type EventStatus = "confirmed" | "tentative" | "cancelled";

export interface CalendarEvent {
  /**
   * An expanded occurrence: the series identifier, "::" and the occurrence's date (2026-09-03), or
   * its instant in UTC (2026-09-03T07:00:00Z) when another occurrence of the series shares that day.
   */
  readonly id: Id;
  readonly calendarId: Id;
  readonly title: string;
  readonly description?: string;
  readonly location?: string;
  readonly start: IsoDateTime;
  readonly end: IsoDateTime;
  readonly allDay: boolean;
  readonly attendees: readonly Attendee[];
  readonly recurrenceRule: string | null;
  readonly reminders: readonly EventReminder[];
  readonly status: EventStatus;
  readonly meetingUrl?: string;
  readonly createdAt: IsoDateTime;
  readonly updatedAt: IsoDateTime;
}

export interface CalendarRange {
  readonly from: IsoDateTime;
  readonly to: IsoDateTime;
  readonly calendarIds?: readonly Id[];
}

export type CalendarViewMode = "day" | "week" | "month" | "agenda";
