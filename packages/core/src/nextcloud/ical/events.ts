// VEVENT components read into events: times, attendees, alarms, exceptions and redefined occurrences.
// What the model does not carry is kept as lines, so that a rewrite loses nothing of it.
import { collectComponents, componentLines, getProperties, getProperty, parseICalendar, type ICalProperty, type VComponent } from "./lines";
import {
  addNominal,
  isoOf,
  localTimeZone,
  parseDuration,
  parseICalTime,
  parseNominalDuration,
  type ICalTime,
  type NominalDuration,
  type TimeReadOptions,
} from "./time";
import { describedZones } from "./zone-rules";

export interface ICalAttendee {
  readonly email: string;
  readonly name?: string;
  /** Upper case as written, NEEDS-ACTION by default. */
  readonly partstat: string;
  /** Role OPT-PARTICIPANT. */
  readonly optional: boolean;
  /** The unfolded line as read: a rewrite changes only what the user changed in it (CUTYPE, SCHEDULE-AGENT... stay). */
  readonly line?: string;
  /** SCHEDULE-AGENT upper-cased (RFC 6638): CLIENT when the writer's client, not the server, sends the messages. */
  readonly scheduleAgent?: string;
}

export interface ICalAlarm {
  /** Negative when the alarm follows the start. */
  readonly minutesBefore: number;
  /** Action EMAIL. */
  readonly email: boolean;
  /** The alarm's unfolded lines as read, so that an alarm the user did not change is written back as it was. */
  readonly lines?: readonly string[];
  /** Its trigger counts from the start or the end (it follows the event when the event moves). */
  readonly relative?: boolean;
}

/** An RDATE: an extra start, or a PERIOD with its own end. */
export interface ICalRecurrenceDate {
  readonly start: ICalTime;
  readonly end?: ICalTime;
}

export type ICalEventStatus = "confirmed" | "tentative" | "cancelled";

export interface ICalEvent {
  readonly uid: string;
  readonly summary: string;
  readonly description?: string;
  readonly location?: string;
  readonly start: ICalTime;
  readonly end: ICalTime;
  readonly allDay: boolean;
  readonly recurrenceRule: string | null;
  readonly exceptionDates: readonly string[];
  /** Read from RDATE; the lines themselves stay among the unknown properties and are written back as read. */
  readonly recurrenceDates: readonly ICalRecurrenceDate[];
  /** Set on an occurrence redefined in the same file. */
  readonly recurrenceId: ICalTime | null;
  readonly attendees: readonly ICalAttendee[];
  readonly organizer: ICalAttendee | null;
  readonly alarms: readonly ICalAlarm[];
  readonly status: ICalEventStatus;
  readonly sequence: number;
  readonly created?: string;
  readonly lastModified?: string;
  readonly conferenceUrl?: string;
  /** DURATION as written, when it gave the end: its days are nominal, so each occurrence keeps them. */
  readonly duration?: { readonly text: string; readonly nominal: NominalDuration };
  /** A redefined occurrence written without DTSTART: it starts at its RECURRENCE-ID, as long as the series. */
  readonly startFromRecurrenceId?: boolean;
  /** Unfolded lines of the properties that the model does not carry, as read. */
  readonly unknownProperties: readonly string[];
  /**
   * Unfolded lines of properties the model carries, by name, as read (SUMMARY, LOCATION, STATUS,
   * SEQUENCE, RECURRENCE-ID, EXDATE, CONFERENCE...): a rewrite that leaves a value as it was writes
   * its lines as they were, parameters and forms included, and one that was absent stays absent.
   */
  readonly asRead?: Readonly<Record<string, readonly string[]>>;
  /** The meeting address came from a CONFERENCE line (not found in the location). */
  readonly conferenceLine?: boolean;
  /** Unfolded lines of the inner components that the model does not carry (alarms it could not read...). */
  readonly unknownComponents: readonly string[];
}

const MANAGED_EVENT_PROPERTIES: ReadonlySet<string> = new Set([
  "UID",
  "DTSTAMP",
  "RECURRENCE-ID",
  "DTSTART",
  "DTEND",
  "DURATION",
  "SUMMARY",
  "DESCRIPTION",
  "LOCATION",
  "RRULE",
  "EXDATE",
  "ORGANIZER",
  "ATTENDEE",
  "STATUS",
  "SEQUENCE",
  "CREATED",
  "LAST-MODIFIED",
]);

/** Properties the model carries whose lines a rewrite writes back as read while their value is unchanged. */
const KEPT_AS_READ: ReadonlySet<string> = new Set(["SUMMARY", "DESCRIPTION", "LOCATION", "STATUS", "SEQUENCE", "RECURRENCE-ID", "EXDATE", "CONFERENCE"]);

export function readAttendee(property: ICalProperty): ICalAttendee | undefined {
  const email = property.value.replace(/^mailto:/i, "").trim();
  if (email === "") return undefined;
  const name = property.params.CN?.trim();
  const attendee: { -readonly [K in keyof ICalAttendee]: ICalAttendee[K] } = {
    email,
    partstat: property.params.PARTSTAT?.trim().toUpperCase() || "NEEDS-ACTION",
    optional: property.params.ROLE?.trim().toUpperCase() === "OPT-PARTICIPANT",
  };
  if (name) attendee.name = name;
  const agent = property.params["SCHEDULE-AGENT"]?.trim().toUpperCase();
  if (agent) attendee.scheduleAgent = agent;
  attendee.line = property.line;
  return attendee;
}

export function readInteger(text: string | undefined): number | undefined {
  const trimmed = text?.trim() ?? "";
  if (!/^[+-]?\d{1,15}$/.test(trimmed)) return undefined;
  return Number(trimmed);
}

function minutes(ms: number): number {
  const rounded = Math.round(ms / 60_000);
  return rounded === 0 ? 0 : rounded;
}

function readAlarm(alarm: VComponent, start: number, end: number): ICalAlarm | undefined {
  const trigger = getProperty(alarm, "TRIGGER");
  if (!trigger) return undefined;
  const action = getProperty(alarm, "ACTION")?.value.trim().toUpperCase() || "DISPLAY";
  // Apple's placeholder alarm (ACTION:NONE, triggered in 1976) reminds of nothing; its lines stay as unknown.
  if (action === "NONE") return undefined;
  const email = action === "EMAIL";
  const offset = parseDuration(trigger.raw);
  const lines = componentLines(alarm);
  if (offset !== undefined) {
    const anchor = trigger.params.RELATED?.trim().toUpperCase() === "END" ? end : start;
    const value = minutes(start - (anchor + offset));
    return Number.isFinite(value) ? { minutesBefore: value, email, lines, relative: true } : undefined;
  }
  const at = parseICalTime(trigger.raw, trigger.params, { defaultTimeZone: "UTC" });
  if (!at) return undefined;
  return { minutesBefore: minutes(start - Date.parse(at.iso)), email, lines, relative: false };
}

function readStatus(text: string | undefined): ICalEventStatus {
  const status = text?.trim().toUpperCase();
  return status === "CANCELLED" ? "cancelled" : status === "TENTATIVE" ? "tentative" : "confirmed";
}

const ADDRESS_IN_TEXT = /https?:\/\/[^\s<>"']+/i;

function shifted(time: ICalTime, ms: number): ICalTime | undefined {
  const iso = isoOf(Date.parse(time.iso) + ms);
  return iso === undefined ? undefined : { ...time, iso };
}

const ONE_DAY: NominalDuration = { days: 1, ms: 0 };

/** Moved in the calendar of the start's zone, so a whole day ends at the next midnight, 23 or 25 hours away. */
function movedBy(start: ICalTime, duration: NominalDuration): ICalTime | undefined {
  const iso = isoOf(addNominal(Date.parse(start.iso), duration, start.timeZone));
  return iso === undefined ? undefined : { ...start, iso };
}

function readEnd(
  component: VComponent,
  start: ICalTime,
  allDay: boolean,
  options: TimeReadOptions,
): { end: ICalTime; duration?: ICalEvent["duration"] } | undefined {
  const dtend = getProperty(component, "DTEND");
  const end = dtend ? parseICalTime(dtend.raw, dtend.params, options) : undefined;
  // A whole day that ends where it starts (or before) was meant as that one day.
  if (end && !(allDay && Date.parse(end.iso) <= Date.parse(start.iso))) return { end };
  const duration = dtend ? undefined : getProperty(component, "DURATION");
  const nominal = duration ? parseNominalDuration(duration.raw) : undefined;
  if (duration && nominal && !(allDay && nominal.days <= 0)) {
    const moved = movedBy(start, nominal);
    return moved ? { end: moved, duration: { text: duration.raw.trim(), nominal } } : undefined;
  }
  if (allDay) {
    const moved = movedBy(start, ONE_DAY);
    return moved ? { end: moved } : undefined;
  }
  return { end: shifted(start, 0) ?? start };
}

function readTime(component: VComponent, name: string, options: TimeReadOptions): ICalTime | undefined {
  const property = getProperty(component, name);
  return property ? parseICalTime(property.raw, property.params, options) : undefined;
}

/** Every RDATE value: date-times (TZID lists), dates, and periods ending at a time or after a duration. */
function readRecurrenceDates(component: VComponent, options: TimeReadOptions): ICalRecurrenceDate[] {
  const dates: ICalRecurrenceDate[] = [];
  for (const rdate of getProperties(component, "RDATE")) {
    const period = rdate.params.VALUE?.trim().toUpperCase() === "PERIOD";
    for (const piece of rdate.raw.split(",")) {
      const slash = piece.indexOf("/");
      const start = parseICalTime(slash >= 0 ? piece.slice(0, slash) : piece, rdate.params, options);
      if (!start) continue;
      if (!period || slash < 0) {
        dates.push({ start });
        continue;
      }
      const rest = piece.slice(slash + 1);
      const length = parseNominalDuration(rest);
      const end = length ? movedBy(start, length) : parseICalTime(rest, rdate.params, options);
      if (end && Date.parse(end.iso) >= Date.parse(start.iso)) dates.push({ start, end });
    }
  }
  return dates;
}

function nonEmpty(text: string | undefined): string | undefined {
  return text === undefined || text === "" ? undefined : text;
}

export function eventFromComponent(component: VComponent, options: TimeReadOptions = {}): ICalEvent | undefined {
  if (component.name !== "VEVENT") return undefined;
  const uid = getProperty(component, "UID")?.value.trim();
  // A cancelled occurrence is often written with its RECURRENCE-ID alone; it must still hide the one it replaces.
  const dtstart = getProperty(component, "DTSTART") ?? getProperty(component, "RECURRENCE-ID");
  if (!uid || !dtstart) return undefined;
  const startFromRecurrenceId = dtstart.name === "RECURRENCE-ID";
  const start = parseICalTime(dtstart.raw, dtstart.params, options);
  if (!start) return undefined;
  const allDay = start.date || dtstart.params.VALUE?.trim().toUpperCase() === "DATE";
  const read = readEnd(component, start, allDay, options);
  if (!read) return undefined;
  const end = read.end;
  const startMs = Date.parse(start.iso);
  const endMs = Date.parse(end.iso);

  const exceptionDates: string[] = [];
  for (const exdate of getProperties(component, "EXDATE")) {
    for (const piece of exdate.raw.split(",")) {
      const time = parseICalTime(piece, exdate.params, options);
      if (time) exceptionDates.push(time.iso);
    }
  }
  const recurrenceDates = readRecurrenceDates(component, options);
  const alarms: ICalAlarm[] = [];
  const unknownComponents: string[] = [];
  for (const child of component.components) {
    const alarm = child.name === "VALARM" ? readAlarm(child, startMs, endMs) : undefined;
    if (alarm) alarms.push(alarm);
    else unknownComponents.push(...componentLines(child));
  }
  const conferences = getProperties(component, "CONFERENCE");
  const unknownProperties = component.properties
    .filter((p) => !MANAGED_EVENT_PROPERTIES.has(p.name) && p !== conferences[0])
    .map((p) => p.line);

  const asRead: Record<string, string[]> = {};
  for (const property of component.properties) {
    if (!KEPT_AS_READ.has(property.name)) continue;
    (asRead[property.name] ??= []).push(property.line);
  }
  const organizerProperty = getProperty(component, "ORGANIZER");
  const location = nonEmpty(getProperty(component, "LOCATION")?.value);
  const conferenceUrl = nonEmpty(conferences[0]?.value.trim()) ?? (location ? ADDRESS_IN_TEXT.exec(location)?.[0] : undefined);
  const rrule = getProperty(component, "RRULE")?.raw.trim();
  const event: { -readonly [K in keyof ICalEvent]: ICalEvent[K] } = {
    uid,
    summary: getProperty(component, "SUMMARY")?.value ?? "",
    start,
    end,
    allDay,
    recurrenceRule: rrule ? rrule : null,
    exceptionDates,
    recurrenceDates,
    recurrenceId: readTime(component, "RECURRENCE-ID", options) ?? null,
    attendees: getProperties(component, "ATTENDEE").flatMap((p) => readAttendee(p) ?? []),
    organizer: organizerProperty ? (readAttendee(organizerProperty) ?? null) : null,
    alarms,
    status: readStatus(getProperty(component, "STATUS")?.value),
    sequence: readInteger(getProperty(component, "SEQUENCE")?.value) ?? 0,
    unknownProperties,
    unknownComponents,
    asRead,
  };
  const description = nonEmpty(getProperty(component, "DESCRIPTION")?.value);
  if (description !== undefined) event.description = description;
  if (location !== undefined) event.location = location;
  const created = readTime(component, "CREATED", options)?.iso;
  if (created !== undefined) event.created = created;
  const lastModified = (readTime(component, "LAST-MODIFIED", options) ?? readTime(component, "DTSTAMP", options))?.iso;
  if (lastModified !== undefined) event.lastModified = lastModified;
  if (conferenceUrl !== undefined) event.conferenceUrl = conferenceUrl;
  if (conferences[0] !== undefined && nonEmpty(conferences[0].value.trim()) !== undefined) event.conferenceLine = true;
  if (read.duration !== undefined) event.duration = read.duration;
  if (startFromRecurrenceId) event.startFromRecurrenceId = true;
  return event;
}

/** Every VEVENT at any depth, masters and redefined occurrences alike. */
export function readEvents(text: string, options: TimeReadOptions = {}): ICalEvent[] {
  const roots = parseICalendar(text);
  const zone = { defaultTimeZone: options.defaultTimeZone ?? localTimeZone(), zones: options.zones ?? describedZones(roots) };
  return collectComponents(roots, "VEVENT").flatMap((component) => eventFromComponent(component, zone) ?? []);
}
