// VTODO components read and written as the server's own task application does, with the
// X-NORVEL-* properties. A rewrite carries back every line of the task that the model does not hold.
import { readInteger } from "../ical/events";
import {
  componentLines,
  escapeText,
  getProperties,
  getProperty,
  joinLines,
  NORVEL_PRODID,
  parseICalendar,
  withoutLineBreaks,
  type VComponent,
} from "../ical/lines";
import { describedZones } from "../ical/zone-rules";
import {
  formatDateOnly,
  formatUtcDateTime,
  isoOf,
  localTimeZone,
  parseDuration,
  parseICalTime,
  timeZoneLines,
  type ICalTime,
  type TimeReadOptions,
} from "../ical/time";

export const TODO_STATUSES = ["NEEDS-ACTION", "IN-PROCESS", "COMPLETED", "CANCELLED"] as const;
export type TodoStatus = (typeof TODO_STATUSES)[number];

export interface TodoOrigin {
  readonly kind: string;
  readonly refId?: string;
  readonly label?: string;
}

export interface ICalTodo {
  readonly uid: string;
  readonly summary: string;
  readonly description?: string;
  readonly status: TodoStatus;
  /** As written: 0 none, 1 highest, 9 lowest. */
  readonly priority: number;
  readonly due: ICalTime | null;
  readonly completed: string | null;
  readonly percentComplete: number | null;
  readonly parentUid: string | null;
  readonly recurrenceRule: string | null;
  /** Absolute instants. */
  readonly reminders: readonly string[];
  readonly assignee: string | null;
  readonly origin: TodoOrigin | null;
  readonly created: string | null;
  readonly lastModified: string | null;
  readonly sequence: number;
  /** The alarms behind `reminders`, with their lines as read. */
  readonly alarms: readonly KeptAlarm[];
  /** Unfolded lines of the properties that the model does not carry, as read. */
  readonly unknownProperties: readonly string[];
  readonly unknownComponents: readonly string[];
}

/** An alarm as another client wrote it (its action, sound, trigger relative to DUE...), and the instant it gives. */
export interface KeptAlarm {
  readonly at: string;
  readonly lines: readonly string[];
}

export interface ICalTodoDraft {
  readonly uid: string;
  readonly summary: string;
  readonly description: string | null;
  readonly status: TodoStatus;
  readonly priority: number;
  /** ISO. */
  readonly due: string | null;
  /** Write the due date as a DATE. */
  readonly dueAllDay: boolean;
  readonly completed: string | null;
  readonly percentComplete: number | null;
  readonly parentUid: string | null;
  readonly recurrenceRule: string | null;
  /** ISO instants. */
  readonly reminders: readonly string[];
  readonly assignee: string | null;
  readonly origin: TodoOrigin | null;
  readonly created: string | null;
  readonly dtstamp?: string;
  readonly sequence?: number;
  /** Zone of a whole-day due date. */
  readonly timeZone?: string;
  /** Alarms written back as they were read, for the reminders whose instant is still theirs. */
  readonly alarms?: readonly KeptAlarm[];
  readonly unknownProperties?: readonly string[];
  readonly unknownComponents?: readonly string[];
}

export const X_ASSIGNEE = "X-NORVEL-ASSIGNEE";
export const X_ORIGIN_KIND = "X-NORVEL-ORIGIN-KIND";
export const X_ORIGIN_REF = "X-NORVEL-ORIGIN-REF";
export const X_ORIGIN_LABEL = "X-NORVEL-ORIGIN-LABEL";

const MANAGED_TODO_PROPERTIES: ReadonlySet<string> = new Set([
  "UID",
  "DTSTAMP",
  "SUMMARY",
  "DESCRIPTION",
  "STATUS",
  "DUE",
  "COMPLETED",
  "PRIORITY",
  "PERCENT-COMPLETE",
  "RRULE",
  X_ASSIGNEE,
  X_ORIGIN_KIND,
  X_ORIGIN_REF,
  X_ORIGIN_LABEL,
  "CREATED",
  "LAST-MODIFIED",
  "SEQUENCE",
]);

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

function trimmed(component: VComponent, name: string): string | undefined {
  const text = getProperty(component, name)?.value.trim();
  return text ? text : undefined;
}

function isParentLink(reltype: string | undefined): boolean {
  return (reltype?.trim().toUpperCase() || "PARENT") === "PARENT";
}

function readReminder(alarm: VComponent, due: ICalTime | null, options: TimeReadOptions): string | undefined {
  const trigger = getProperty(alarm, "TRIGGER");
  if (!trigger) return undefined;
  if (trigger.params.VALUE?.trim().toUpperCase() === "DATE-TIME") {
    const at = parseICalTime(trigger.raw, trigger.params, options);
    if (at) return at.iso;
  }
  const offset = parseDuration(trigger.raw);
  // Never anchored on an invented date.
  if (offset !== undefined) return due ? isoOf(Date.parse(due.iso) + offset) : undefined;
  return parseICalTime(trigger.raw, trigger.params, options)?.iso;
}

function readOrigin(component: VComponent): TodoOrigin | null {
  const kind = trimmed(component, X_ORIGIN_KIND);
  if (!kind) return null;
  const origin: { -readonly [K in keyof TodoOrigin]: TodoOrigin[K] } = { kind };
  const refId = trimmed(component, X_ORIGIN_REF);
  const label = trimmed(component, X_ORIGIN_LABEL);
  if (refId) origin.refId = refId;
  if (label) origin.label = label;
  return origin;
}

export function todoFromComponent(component: VComponent, options: TimeReadOptions = {}): ICalTodo | undefined {
  if (component.name !== "VTODO") return undefined;
  // Without a uid a task could be neither reread nor rewritten.
  const uid = trimmed(component, "UID");
  if (!uid) return undefined;
  const dueProperty = getProperty(component, "DUE");
  const due = dueProperty ? (parseICalTime(dueProperty.raw, dueProperty.params, options) ?? null) : null;
  const completedProperty = getProperty(component, "COMPLETED");
  const status = getProperty(component, "STATUS")?.value.trim().toUpperCase() ?? "";
  const percent = readInteger(getProperty(component, "PERCENT-COMPLETE")?.value);
  const parentLinks = getProperties(component, "RELATED-TO").filter((p) => isParentLink(p.params.RELTYPE));
  const parent = parentLinks.find((p) => p.value.trim() !== "")?.value.trim() ?? null;
  const reminders: string[] = [];
  const alarms: KeptAlarm[] = [];
  const unknownComponents: string[] = [];
  for (const child of component.components) {
    const reminder = child.name === "VALARM" ? readReminder(child, due, options) : undefined;
    if (reminder) {
      reminders.push(reminder);
      alarms.push({ at: reminder, lines: componentLines(child) });
    } else unknownComponents.push(...componentLines(child));
  }
  const unknownProperties = component.properties
    .filter((p) => !MANAGED_TODO_PROPERTIES.has(p.name) && !(p.name === "RELATED-TO" && isParentLink(p.params.RELTYPE)))
    .map((p) => p.line);
  const plain = (name: string) => {
    const property = getProperty(component, name);
    return property ? (parseICalTime(property.raw, {}, options)?.iso ?? null) : null;
  };
  const todo: { -readonly [K in keyof ICalTodo]: ICalTodo[K] } = {
    uid,
    summary: trimmed(component, "SUMMARY") ?? "",
    status: (TODO_STATUSES as readonly string[]).includes(status) ? (status as TodoStatus) : "NEEDS-ACTION",
    priority: clamp(readInteger(getProperty(component, "PRIORITY")?.value) ?? 0, 0, 9),
    due,
    completed: completedProperty ? (parseICalTime(completedProperty.raw, completedProperty.params, options)?.iso ?? null) : null,
    percentComplete: percent === undefined ? null : clamp(percent, 0, 100),
    parentUid: parent,
    recurrenceRule: trimmed(component, "RRULE") ?? null,
    reminders,
    assignee: trimmed(component, X_ASSIGNEE) ?? null,
    origin: readOrigin(component),
    created: plain("CREATED"),
    lastModified: plain("LAST-MODIFIED") ?? plain("DTSTAMP"),
    sequence: Math.max(0, readInteger(getProperty(component, "SEQUENCE")?.value) ?? 0),
    alarms,
    unknownProperties,
    unknownComponents,
  };
  const description = trimmed(component, "DESCRIPTION");
  if (description) todo.description = description;
  return todo;
}

/** Every VTODO of the root components and of their children. */
export function readTodos(text: string, options: TimeReadOptions = {}): ICalTodo[] {
  const roots = parseICalendar(text);
  const zone = { defaultTimeZone: options.defaultTimeZone ?? localTimeZone(), zones: options.zones ?? describedZones(roots) };
  const todos: ICalTodo[] = [];
  for (const root of roots) {
    for (const component of [root, ...root.components]) {
      if (component.name !== "VTODO") continue;
      const todo = todoFromComponent(component, zone);
      if (todo) todos.push(todo);
    }
  }
  return todos;
}

function nameOfLine(line: string): string {
  const end = line.search(/[;:]/);
  return (end < 0 ? line : line.slice(0, end)).trim().toUpperCase();
}

function todoLines(draft: ICalTodoDraft, fileZone: string, writeTime: string): string[] {
  const zone = draft.timeZone ?? fileZone;
  const stamp = formatUtcDateTime(draft.dtstamp ?? writeTime);
  const lines = ["BEGIN:VTODO", `UID:${withoutLineBreaks(draft.uid)}`, `DTSTAMP:${stamp}`];
  const summary = draft.summary.trim();
  if (summary) lines.push(`SUMMARY:${escapeText(summary)}`);
  const description = draft.description?.trim();
  if (description) lines.push(`DESCRIPTION:${escapeText(description)}`);
  lines.push(`STATUS:${draft.status}`);
  if (draft.due) {
    // A whole day as a DATE, so that it shows on its day and not the evening before.
    lines.push(draft.dueAllDay ? `DUE;VALUE=DATE:${formatDateOnly(draft.due, zone)}` : `DUE:${formatUtcDateTime(draft.due)}`);
  }
  if (draft.completed) lines.push(`COMPLETED:${formatUtcDateTime(draft.completed)}`);
  const priority = Math.min(9, Math.round(draft.priority));
  if (priority > 0) lines.push(`PRIORITY:${priority}`);
  if (draft.percentComplete !== null && Number.isFinite(draft.percentComplete)) {
    lines.push(`PERCENT-COMPLETE:${clamp(Math.round(draft.percentComplete), 0, 100)}`);
  }
  if (draft.parentUid) lines.push(`RELATED-TO;RELTYPE=PARENT:${withoutLineBreaks(draft.parentUid)}`);
  const rule = draft.recurrenceRule?.trim();
  if (rule) lines.push(`RRULE:${withoutLineBreaks(rule)}`);
  const custom: [string, string | undefined][] = [[X_ASSIGNEE, draft.assignee ?? undefined]];
  if (draft.origin) {
    custom.push([X_ORIGIN_KIND, draft.origin.kind], [X_ORIGIN_REF, draft.origin.refId], [X_ORIGIN_LABEL, draft.origin.label]);
  }
  for (const [name, value] of custom) {
    const text = value?.trim();
    if (text) lines.push(`${name}:${escapeText(text)}`);
  }
  if (draft.created) lines.push(`CREATED:${formatUtcDateTime(draft.created)}`);
  lines.push(`LAST-MODIFIED:${stamp}`);
  if (draft.sequence !== undefined && Number.isFinite(draft.sequence)) lines.push(`SEQUENCE:${Math.max(0, Math.round(draft.sequence))}`);
  // DUE and DURATION exclude each other.
  lines.push(...(draft.unknownProperties ?? []).filter((line) => !(draft.due && nameOfLine(line) === "DURATION")));
  const kept = [...(draft.alarms ?? [])];
  for (const reminder of draft.reminders) {
    if (!Number.isFinite(Date.parse(reminder))) continue;
    const source = kept.findIndex((alarm) => Date.parse(alarm.at) === Date.parse(reminder));
    if (source >= 0) {
      lines.push(...kept.splice(source, 1)[0]!.lines);
      continue;
    }
    lines.push("BEGIN:VALARM", "ACTION:DISPLAY", `DESCRIPTION:${escapeText(summary) || "Rappel"}`);
    lines.push(`TRIGGER;VALUE=DATE-TIME:${formatUtcDateTime(reminder)}`, "END:VALARM");
  }
  lines.push(...(draft.unknownComponents ?? []));
  lines.push("END:VTODO");
  return lines;
}

/**
 * The draft's VTODO, then the other tasks of the same file: leaving them out would erase them. The
 * file's VTIMEZONE blocks (unfolded lines joined with CRLF) are carried over, since lines kept as
 * read may name their zones.
 */
export function buildTodoCalendar(draft: ICalTodoDraft, others: readonly ICalTodoDraft[] = [], timeZoneComponent?: string): string {
  const zone = draft.timeZone ?? localTimeZone();
  const writeTime = draft.dtstamp ?? new Date().toISOString();
  const lines = ["BEGIN:VCALENDAR", "VERSION:2.0", `PRODID:${NORVEL_PRODID}`, "CALSCALE:GREGORIAN"];
  lines.push(...timeZoneLines(timeZoneComponent));
  lines.push(...todoLines(draft, zone, writeTime));
  for (const other of others) lines.push(...todoLines(other, zone, writeTime));
  lines.push("END:VCALENDAR");
  return joinLines(lines);
}

export function draftFromTodo(todo: ICalTodo, zone?: string): ICalTodoDraft {
  const dueAllDay = todo.due?.date ?? false;
  const timeZone = zone ?? (dueAllDay ? todo.due?.timeZone : undefined);
  const draft: ICalTodoDraft = {
    uid: todo.uid,
    summary: todo.summary,
    description: todo.description ?? null,
    status: todo.status,
    priority: todo.priority,
    due: todo.due?.iso ?? null,
    dueAllDay,
    completed: todo.completed,
    percentComplete: todo.percentComplete,
    parentUid: todo.parentUid,
    recurrenceRule: todo.recurrenceRule,
    reminders: todo.reminders,
    assignee: todo.assignee,
    origin: todo.origin,
    created: todo.created,
    sequence: todo.sequence,
    alarms: todo.alarms,
    unknownProperties: todo.unknownProperties,
    unknownComponents: todo.unknownComponents,
  };
  return timeZone ? { ...draft, timeZone } : draft;
}
