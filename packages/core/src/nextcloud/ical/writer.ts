// Writes an event, its redefined occurrences and the file's time-zone blocks as one iCalendar object.
// Values written without escaping lose any line break, so nothing read from outside can add a line.
import { readAttendee, readInteger, type ICalAttendee, type ICalEvent } from "./events";
import { escapeText, joinLines, NORVEL_PRODID, parseContentLine, withoutLineBreaks, type ICalProperty } from "./lines";
import {
  addNominal,
  calendarDaysBetween,
  formatDateOnly,
  formatLocalDateTime,
  formatUtcDateTime,
  isoOf,
  localTimeZone,
  parseICalTime,
  timeZoneLines,
  tzidOf,
} from "./time";

export interface DraftAttendee {
  readonly email: string;
  readonly name?: string;
  readonly partstat?: string;
  readonly optional?: boolean;
  /** The line it was read from: written back with only what changed replaced. */
  readonly line?: string;
}

export interface DraftReminder {
  readonly minutesBefore: number;
  readonly method: "notification" | "email";
  /** The alarm's own lines as read: written back unchanged (its action, sound, identifiers, trigger). */
  readonly lines?: readonly string[];
  /** Its trigger counts from the start or the end. */
  readonly relative?: boolean;
}

export interface ICalEventDraft {
  readonly uid: string;
  readonly summary: string;
  readonly description?: string;
  readonly location?: string;
  /** ISO. */
  readonly start: string;
  /** ISO; the end is excluded. */
  readonly end: string;
  readonly allDay: boolean;
  /** Zone of whole days and of anchored series; the machine's by default. */
  readonly timeZone?: string;
  /**
   * The TZID the event was written with: given, its times are written as civil times of its zone
   * under that name, series or not, so the meeting stays where its organiser put it.
   */
  readonly tzid?: string;
  /** DURATION as read, written instead of DTEND while the span is unchanged (its days are nominal). */
  readonly duration?: string;
  readonly attendees?: readonly DraftAttendee[];
  readonly organizer?: DraftAttendee | null;
  readonly reminders?: readonly DraftReminder[];
  readonly recurrenceRule?: string | null;
  /** ISO instants. */
  readonly exceptionDates?: readonly string[];
  /** CONFIRMED by default. */
  readonly status?: string;
  readonly sequence?: number;
  readonly created?: string;
  /** Publication time; given, the output is deterministic. */
  readonly dtstamp?: string;
  readonly conferenceUrl?: string;
  /** The VTIMEZONE blocks of the file that was read, as unfolded lines joined with CRLF. */
  readonly timeZoneComponent?: string;
  /** Instant of the occurrence that this component redefines. */
  readonly recurrenceId?: string;
  readonly overrides?: readonly ICalEventDraft[];
  /** Lines of the component that the model does not carry, written back unchanged. */
  readonly unknownProperties?: readonly string[];
  /** Lines of the properties the model carries, as read: written back as they were while their value is unchanged. */
  readonly asRead?: Readonly<Record<string, readonly string[]>>;
  readonly unknownComponents?: readonly string[];
}

type TimeForm =
  | { readonly kind: "date"; readonly zone: string }
  | { readonly kind: "anchored"; readonly zone: string; readonly tzid: string }
  | { readonly kind: "utc" };

function timeLine(name: string, iso: string, form: TimeForm): string {
  switch (form.kind) {
    case "date":
      return `${name};VALUE=DATE:${formatDateOnly(iso, form.zone)}`;
    case "anchored":
      return `${name};TZID=${encodeParameter(withoutLineBreaks(form.tzid))}:${formatLocalDateTime(iso, form.zone)}`;
    case "utc":
      return `${name}:${formatUtcDateTime(iso)}`;
  }
}

/** RFC 6868, quoted when the value holds ";", ":" or ",". */
export function encodeParameter(value: string): string {
  const encoded = value.replace(/\^/g, "^^").replace(/"/g, "^'").replace(/\r\n|\r|\n/g, "^n");
  return /[;:,]/.test(encoded) ? `"${encoded}"` : encoded;
}

export function mailto(email: string): string {
  return `mailto:${withoutLineBreaks(email.trim())}`;
}

function freshAttendeeLine(name: "ATTENDEE" | "ORGANIZER", attendee: DraftAttendee): string {
  let line = name;
  const cn = attendee.name?.trim();
  if (cn) line += `;CN=${encodeParameter(cn)}`;
  if (name === "ATTENDEE") {
    line += attendee.optional ? ";ROLE=OPT-PARTICIPANT" : ";ROLE=REQ-PARTICIPANT";
    line += `;PARTSTAT=${encodeParameter((attendee.partstat || "NEEDS-ACTION").toUpperCase())};RSVP=TRUE`;
  }
  return `${line}:${mailto(attendee.email)}`;
}

/** The line's name and parameters as written (quotes kept), and its value. */
function splitHead(line: string): { head: string[]; value: string } | undefined {
  const head: string[] = [];
  let start = 0;
  let quoted = false;
  for (let i = 0; i < line.length; i += 1) {
    const ch = line[i];
    if (ch === '"') quoted = !quoted;
    else if (!quoted && (ch === ";" || ch === ":")) {
      head.push(line.slice(start, i));
      start = i + 1;
      if (ch === ":") return { head, value: line.slice(start) };
    }
  }
  return undefined;
}

/**
 * The line as read with only the changed parameters replaced (undefined removes one): what another
 * program put there (CUTYPE, SCHEDULE-AGENT, DELEGATED-TO, SENT-BY...) stays as it wrote it.
 */
function withParameters(line: string, changes: readonly (readonly [string, string | undefined])[]): string | undefined {
  const split = splitHead(line);
  if (!split) return undefined;
  let head = split.head;
  for (const [key, value] of changes) {
    const at = head.findIndex((segment, i) => i > 0 && segment.slice(0, segment.indexOf("=")).trim().toUpperCase() === key);
    if (value === undefined) head = head.filter((_, i) => i !== at);
    else if (at < 0) head = [...head, `${key}=${value}`];
    else head = head.map((segment, i) => (i === at ? `${key}=${value}` : segment));
  }
  return `${head.join(";")}:${split.value}`;
}

function attendeeLine(name: "ATTENDEE" | "ORGANIZER", attendee: DraftAttendee): string {
  const property = attendee.line !== undefined ? parseContentLine(attendee.line) : undefined;
  const before = property?.name === name ? readAttendee(property) : undefined;
  if (!before || before.email.toLowerCase() !== attendee.email.trim().toLowerCase()) return freshAttendeeLine(name, attendee);
  const changes: [string, string | undefined][] = [];
  const cn = attendee.name?.trim() ?? "";
  if (cn !== (before.name ?? "")) changes.push(["CN", cn === "" ? undefined : encodeParameter(cn)]);
  if (name === "ATTENDEE") {
    const partstat = (attendee.partstat || "NEEDS-ACTION").toUpperCase();
    if (partstat !== before.partstat) changes.push(["PARTSTAT", encodeParameter(partstat)]);
    if ((attendee.optional ?? false) !== before.optional) changes.push(["ROLE", attendee.optional ? "OPT-PARTICIPANT" : "REQ-PARTICIPANT"]);
  }
  return withParameters(property!.line, changes) ?? freshAttendeeLine(name, attendee);
}

function triggerOf(minutesBefore: number): string {
  const whole = Math.round(Math.abs(minutesBefore));
  if (whole === 0) return "PT0S";
  return minutesBefore > 0 ? `-PT${whole}M` : `PT${whole}M`;
}

function alarmLines(draft: ICalEventDraft): string[] {
  const lines: string[] = [];
  const summary = escapeText(draft.summary);
  for (const reminder of draft.reminders ?? []) {
    if (reminder.lines && reminder.lines.length > 0) {
      lines.push(...reminder.lines);
      continue;
    }
    if (!Number.isFinite(reminder.minutesBefore)) continue;
    const email = reminder.method === "email";
    lines.push("BEGIN:VALARM", `ACTION:${email ? "EMAIL" : "DISPLAY"}`, `TRIGGER:${triggerOf(reminder.minutesBefore)}`);
    lines.push(`DESCRIPTION:${summary}`);
    if (email) {
      lines.push(`SUMMARY:${summary}`);
      for (const attendee of draft.attendees ?? []) lines.push(`ATTENDEE:${mailto(attendee.email)}`);
    }
    lines.push("END:VALARM");
  }
  return lines;
}

function eventLines(draft: ICalEventDraft, uid: string, calendarZone: string, now: string): string[] {
  const zone = draft.timeZone ?? calendarZone;
  const rule = draft.recurrenceRule?.trim() ?? "";
  const form: TimeForm = draft.allDay
    ? { kind: "date", zone }
    : (rule !== "" || draft.tzid !== undefined) && zone !== "UTC"
      ? { kind: "anchored", zone, tzid: draft.tzid ?? tzidOf(zone) }
      : { kind: "utc" };
  const stamp = draft.dtstamp ?? now;
  // A value the user left as it was keeps the line it was read from: its parameters (LANGUAGE,
  // ALTREP...) and its form (a RECURRENCE-ID or EXDATE in its zone), so that a rename is not a change
  // of schedule to the server or the attendees' clients.
  const kept = (name: string, fresh: string, same: (read: ICalProperty) => boolean): string => {
    const line = draft.asRead?.[name]?.[0];
    const read = line === undefined ? undefined : parseContentLine(line);
    return read && same(read) ? line! : fresh;
  };
  const instantOf = (raw: string, params: Readonly<Record<string, string>>) => {
    const time = parseICalTime(raw, params, { defaultTimeZone: zone });
    return time ? Date.parse(time.iso) : Number.NaN;
  };
  const lines = ["BEGIN:VEVENT", `UID:${withoutLineBreaks(uid)}`, `DTSTAMP:${formatUtcDateTime(stamp)}`];
  if (draft.recurrenceId) {
    const recurrenceId = draft.recurrenceId;
    const fresh = timeLine("RECURRENCE-ID", recurrenceId, draft.allDay ? { kind: "date", zone } : { kind: "utc" });
    lines.push(kept("RECURRENCE-ID", fresh, (read) => instantOf(read.raw, read.params) === Date.parse(recurrenceId)));
  }
  lines.push(timeLine("DTSTART", draft.start, form));
  if (draft.duration) lines.push(`DURATION:${withoutLineBreaks(draft.duration)}`);
  else lines.push(timeLine("DTEND", wholeDayEnd(draft, zone), form));
  lines.push(kept("SUMMARY", `SUMMARY:${escapeText(draft.summary)}`, (read) => read.value === draft.summary));
  const { description, location, conferenceUrl } = draft;
  if (description) lines.push(kept("DESCRIPTION", `DESCRIPTION:${escapeText(description)}`, (read) => read.value === description));
  if (location) lines.push(kept("LOCATION", `LOCATION:${escapeText(location)}`, (read) => read.value === location));
  if (conferenceUrl) {
    const fresh = `CONFERENCE;VALUE=URI;FEATURE=VIDEO:${withoutLineBreaks(conferenceUrl)}`;
    lines.push(kept("CONFERENCE", fresh, (read) => read.value.trim() === conferenceUrl));
  }
  if (rule !== "") lines.push(`RRULE:${withoutLineBreaks(rule)}`);
  lines.push(...exceptionLines(draft, form, instantOf));
  if (draft.organizer) lines.push(attendeeLine("ORGANIZER", draft.organizer));
  for (const attendee of draft.attendees ?? []) lines.push(attendeeLine("ATTENDEE", attendee));
  // A file that had no STATUS (or no SEQUENCE) is not given one by a rewrite that leaves it as it was.
  const status = (draft.status ?? (draft.asRead ? "" : "CONFIRMED")).trim().toUpperCase();
  if (status) lines.push(kept("STATUS", `STATUS:${withoutLineBreaks(status)}`, (read) => read.value.trim().toUpperCase() === status));
  const sequence = Math.max(0, Math.round(draft.sequence ?? 0)) || 0;
  if (sequence > 0 || !draft.asRead || draft.asRead.SEQUENCE) {
    lines.push(kept("SEQUENCE", `SEQUENCE:${sequence}`, (read) => readInteger(read.value) === sequence));
  }
  if (draft.created) lines.push(`CREATED:${formatUtcDateTime(draft.created)}`);
  lines.push(`LAST-MODIFIED:${formatUtcDateTime(stamp)}`);
  lines.push(...(draft.unknownProperties ?? []));
  lines.push(...alarmLines(draft));
  lines.push(...(draft.unknownComponents ?? []));
  lines.push("END:VEVENT");
  return lines;
}

/** The EXDATE lines as read while they exclude the same instants, else one line per exception in the form of DTSTART. */
function exceptionLines(
  draft: ICalEventDraft,
  form: TimeForm,
  instantOf: (raw: string, params: Readonly<Record<string, string>>) => number,
): string[] {
  const wanted = new Set((draft.exceptionDates ?? []).map((iso) => Date.parse(iso)));
  const read = draft.asRead?.EXDATE ?? [];
  const readInstants = new Set<number>();
  for (const line of read) {
    const property = parseContentLine(line);
    for (const piece of property?.raw.split(",") ?? []) readInstants.add(instantOf(piece, property!.params));
  }
  const same = read.length > 0 && readInstants.size === wanted.size && [...wanted].every((ms) => readInstants.has(ms));
  return same ? [...read] : (draft.exceptionDates ?? []).map((exdate) => timeLine("EXDATE", exdate, form));
}

/** A whole-day event ends on a later day than it starts: DTEND equal to DTSTART would be no day at all. */
function wholeDayEnd(draft: ICalEventDraft, zone: string): string {
  if (!draft.allDay) return draft.end;
  const start = Date.parse(draft.start);
  const end = Date.parse(draft.end);
  if (!Number.isFinite(start) || !Number.isFinite(end) || calendarDaysBetween(start, end, zone) >= 1) return draft.end;
  return isoOf(addNominal(start, { days: 1, ms: 0 }, zone)) ?? draft.end;
}

export function buildICalendar(draft: ICalEventDraft): string {
  const zone = draft.timeZone ?? localTimeZone();
  const now = new Date().toISOString();
  const lines = ["BEGIN:VCALENDAR", "VERSION:2.0", `PRODID:${NORVEL_PRODID}`, "CALSCALE:GREGORIAN"];
  lines.push(...timeZoneLines(draft.timeZoneComponent));
  lines.push(...eventLines(draft, draft.uid, zone, now));
  for (const override of draft.overrides ?? []) {
    // Without a RECURRENCE-ID it would be a second copy of the whole series.
    if (override.recurrenceId) lines.push(...eventLines(override, draft.uid, zone, now));
  }
  lines.push("END:VCALENDAR");
  return joinLines(lines);
}

function draftAttendee(attendee: ICalAttendee): DraftAttendee {
  const draft: DraftAttendee = { email: attendee.email, name: attendee.name, partstat: attendee.partstat, optional: attendee.optional };
  return attendee.line === undefined ? draft : { ...draft, line: attendee.line };
}

function organizerDraft(organizer: ICalAttendee): DraftAttendee {
  const draft: DraftAttendee = { email: organizer.email, name: organizer.name };
  return organizer.line === undefined ? draft : { ...draft, line: organizer.line };
}

export function draftFromEvent(event: ICalEvent, zone: string): ICalEventDraft {
  const draft: { -readonly [K in keyof ICalEventDraft]: ICalEventDraft[K] } = {
    uid: event.uid,
    summary: event.summary,
    start: event.start.iso,
    end: event.end.iso,
    allDay: event.allDay,
    // A series anchored in a zone stays anchored there when republished.
    timeZone: event.start.floating ? zone : event.start.timeZone,
    // A time read in a named zone is written back in it, under the name the file gave it.
    ...(!event.start.floating && !event.start.date && event.start.timeZone !== "UTC"
      ? { tzid: event.start.tzid ?? tzidOf(event.start.timeZone) }
      : {}),
    attendees: event.attendees.map(draftAttendee),
    organizer: event.organizer ? organizerDraft(event.organizer) : null,
    reminders: event.alarms.map((a) => {
      const reminder: DraftReminder = { minutesBefore: a.minutesBefore, method: a.email ? "email" : "notification" };
      return a.lines ? { ...reminder, lines: a.lines, relative: a.relative ?? false } : reminder;
    }),
    recurrenceRule: event.recurrenceRule,
    exceptionDates: event.exceptionDates,
    // Absent from the file, a status is not added by a rewrite.
    ...(event.asRead && !event.asRead.STATUS ? {} : { status: event.status.toUpperCase() }),
    sequence: event.sequence,
    unknownProperties: event.unknownProperties,
    unknownComponents: event.unknownComponents,
    ...(event.asRead ? { asRead: event.asRead } : {}),
  };
  if (event.description !== undefined) draft.description = event.description;
  if (event.location !== undefined) draft.location = event.location;
  if (event.created !== undefined) draft.created = event.created;
  // An address found in the location stays there: written as a CONFERENCE, it would be added anew at each rewrite.
  if (event.conferenceUrl !== undefined && event.conferenceLine) draft.conferenceUrl = event.conferenceUrl;
  if (event.recurrenceId) draft.recurrenceId = event.recurrenceId.iso;
  if (event.duration) draft.duration = event.duration.text;
  return draft;
}
