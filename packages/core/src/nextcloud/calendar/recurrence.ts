// Recurrence rules and their expansion in the civil time of the series' zone, so a weekly 9 o'clock
// meeting stays at 9 across daylight-saving changes. A rule without COUNT starts at the asked range,
// one with COUNT is counted from DTSTART by day arithmetic alone; what is produced is bounded inside
// the range.
import { DAY_MS, dayNumber, dayOf } from "../ical/civil";
import { periodAt, periodOf, readRecurrenceRule, type RuleParts, type UntilValue } from "../ical/rrule";
import { civilInZone, instantFromCivil, type NominalDuration } from "../ical/time";

export type { Frequence, JourRegle } from "../ical/rrule";

export interface RegleRecurrence extends Omit<RuleParts, "until"> {
  /** UNTIL as an instant: a local time read in the series' zone, a date as the end of that local day. */
  readonly untilMs: number | null;
}

/** Periods walked from the range's first period before giving up: a rule that never matches stops here. */
export const MAX_PERIODS = 5000;
/** Periods counted from DTSTART before the range, for a rule with COUNT. */
export const MAX_LEAD_PERIODS = 200_000;
export const MAX_OCCURRENCES = 750;

function untilInstant(until: UntilValue, zone: string): number | null {
  let ms: number;
  switch (until.kind) {
    case "utc":
      ms = until.ms;
      break;
    case "local": {
      const [year, month, day, hour, minute, second] = until.parts;
      ms = instantFromCivil({ year, month, day, hour, minute, second }, zone);
      break;
    }
    case "date":
      // The whole local day is included: up to the last millisecond before the next midnight.
      ms = instantFromCivil({ ...until.day, day: until.day.day + 1 }, zone) - 1;
      break;
  }
  return Number.isFinite(ms) ? ms : null;
}

/** The rule of an RRULE text; UNTIL without Z, or as a date, is read in the series' zone (UTC by default). */
export function parseRecurrenceRule(text: string, zone = "UTC"): RegleRecurrence | null {
  const parts = readRecurrenceRule(text);
  if (!parts) return null;
  const { until, ...rest } = parts;
  return { ...rest, untilMs: until === null ? null : untilInstant(until, zone) };
}

export interface ExpansionInput {
  readonly startMs: number;
  readonly endMs: number;
  readonly rule: RegleRecurrence;
  /** Zone of the master's start. */
  readonly zone: string;
  readonly exceptionMs: readonly number[];
  readonly fromMs: number;
  readonly toMs: number;
  /**
   * How long each occurrence lasts: whole days counted in the zone's calendar (a whole-day series,
   * a DURATION in days), then exact milliseconds. By default the exact span from start to end.
   */
  readonly span?: NominalDuration;
}

export interface Occurrence {
  readonly startMs: number;
  readonly endMs: number;
}

/** The occurrences that touch the range, in order. DTSTART is always the first, and counts. */
export function expandRecurrence(input: ExpansionInput): Occurrence[] {
  const { rule, zone } = input;
  const span = input.span ?? { days: 0, ms: Math.max(0, input.endMs - input.startMs) };
  const civil = civilInZone(input.startMs, zone);
  const startDay = dayNumber(civil);
  const exceptions = new Set(input.exceptionMs);
  const occurrences: Occurrence[] = [];
  if (!(input.startMs <= input.toMs)) return occurrences;

  const endOf = (day: number, instant: number): number => {
    if (span.days === 0) return instant + span.ms;
    const end = dayOf(day + span.days);
    return instantFromCivil({ ...end, hour: civil.hour, minute: civil.minute, second: civil.second }, zone) + span.ms;
  };
  const keep = (day: number, instant: number): boolean => {
    if (exceptions.has(instant)) return true;
    const end = Math.max(instant, endOf(day, instant));
    if (end > input.fromMs || (end === instant && instant >= input.fromMs)) occurrences.push({ startMs: instant, endMs: end });
    return occurrences.length < MAX_OCCURRENCES;
  };
  if (!keep(startDay, input.startMs)) return occurrences;
  if (rule.count === 1) return occurrences;

  // An occurrence this many days before the range may still reach into it.
  const reach = Math.max(0, span.days) + Math.ceil(Math.max(0, span.ms) / DAY_MS) + 1;
  const rangeDay = dayNumber(civilInZone(input.fromMs, zone)) - reach;
  const lastDay = dayNumber(civilInZone(input.toMs, zone)) + 1;
  const untilDay = rule.untilMs === null ? Infinity : dayNumber(civilInZone(rule.untilMs, zone)) + 1;
  let counted = 1;
  let period = rule.count === null ? Math.max(0, periodAt(rule, civil, dayOf(rangeDay)) - 1) : 0;
  let walked = 0;
  let lead = 0;
  for (;;) {
    const current = periodOf(rule, civil, period);
    if (current === null || current.first > lastDay || current.first > untilDay) return occurrences;
    if (current.first >= rangeDay ? ++walked > MAX_PERIODS : ++lead > MAX_LEAD_PERIODS) return occurrences;
    for (const day of current.days) {
      // Before the series start, or DTSTART itself (already the first occurrence).
      if (day <= startDay) continue;
      counted += 1;
      if (rule.count !== null && counted > rule.count) return occurrences;
      if (day > untilDay || day > lastDay) return occurrences;
      // Counted by day alone: no instant is needed before the range.
      if (day < rangeDay) continue;
      const date = dayOf(day);
      const instant = instantFromCivil({ ...date, hour: civil.hour, minute: civil.minute, second: civil.second }, zone);
      if (!Number.isFinite(instant)) continue;
      if (rule.untilMs !== null && instant > rule.untilMs) return occurrences;
      if (instant > input.toMs) return occurrences;
      if (!keep(day, instant)) return occurrences;
    }
    period += 1;
  }
}
