// Recurrence rules and their expansion in the civil time of the series' zone, so a weekly 9 o'clock
// meeting stays at 9 across daylight-saving changes. Bounded in periods and occurrences.
import { civilInZone, instantFromCivil, utcMs } from "../ical/time";

export type Frequence = "DAILY" | "WEEKLY" | "MONTHLY" | "YEARLY";

export interface JourRegle {
  /** 0 Sunday to 6 Saturday. */
  readonly weekday: number;
  /** 3TH is Thursday with ordinal 3; negative counts from the month's end. */
  readonly ordinal: number | null;
}

export interface RegleRecurrence {
  readonly freq: Frequence;
  /** At least 1. */
  readonly interval: number;
  readonly count: number | null;
  readonly untilMs: number | null;
  readonly byDay: readonly JourRegle[];
  /** Non-zero; negative from the month's end. */
  readonly byMonthDay: readonly number[];
}

export const MAX_PERIODS = 5000;
export const MAX_OCCURRENCES = 750;

const FREQUENCIES: ReadonlySet<string> = new Set(["DAILY", "WEEKLY", "MONTHLY", "YEARLY"]);
const WEEKDAYS = ["SU", "MO", "TU", "WE", "TH", "FR", "SA"];
const DAY_MS = 86_400_000;

function positiveInteger(text: string | undefined): number | null {
  if (text === undefined || !/^\d{1,9}$/.test(text.trim())) return null;
  const value = Number(text.trim());
  return value > 0 ? value : null;
}

function readUntil(text: string): number | null {
  const match = /^(\d{4})(\d{2})(\d{2})(?:T(\d{2})(\d{2})(\d{2})[zZ]?)?$/.exec(text.trim());
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const ms =
    match[4] === undefined
      ? utcMs(year, month, day, 23, 59, 59)
      : utcMs(year, month, day, Number(match[4]), Number(match[5]), Number(match[6]));
  return Number.isFinite(ms) ? ms : null;
}

export function parseRecurrenceRule(text: string): RegleRecurrence | null {
  const parts = new Map<string, string>();
  for (const piece of text.split(";")) {
    const equals = piece.indexOf("=");
    if (equals < 0) continue;
    const key = piece.slice(0, equals).trim().toUpperCase();
    if (key !== "") parts.set(key, piece.slice(equals + 1));
  }
  const freq = parts.get("FREQ")?.trim().toUpperCase() ?? "";
  if (!FREQUENCIES.has(freq)) return null;
  const byDay: JourRegle[] = [];
  for (const item of (parts.get("BYDAY") ?? "").split(",")) {
    const match = /^([+-]?\d{1,2})?([A-Za-z]{2})$/.exec(item.trim());
    const weekday = match ? WEEKDAYS.indexOf(match[2]!.toUpperCase()) : -1;
    if (!match || weekday < 0) continue;
    const ordinal = match[1] === undefined ? null : Number(match[1]);
    byDay.push({ weekday, ordinal });
  }
  const byMonthDay = (parts.get("BYMONTHDAY") ?? "")
    .split(",")
    .map((item) => item.trim())
    .filter((item) => /^[+-]?\d{1,2}$/.test(item))
    .map(Number)
    .filter((day) => day !== 0);
  const until = parts.get("UNTIL");
  return {
    freq: freq as Frequence,
    interval: positiveInteger(parts.get("INTERVAL")) ?? 1,
    count: positiveInteger(parts.get("COUNT")),
    untilMs: until === undefined ? null : readUntil(until),
    byDay,
    byMonthDay,
  };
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
}

export interface Occurrence {
  readonly startMs: number;
  readonly endMs: number;
}

interface Day {
  readonly year: number;
  readonly month: number;
  readonly day: number;
}

/** Days are counted as UTC midnights of civil dates. */
function dayNumber(day: Day): number {
  return Math.floor(utcMs(day.year, day.month, day.day) / DAY_MS);
}

function dayOf(number: number): Day {
  const date = new Date(number * DAY_MS);
  return { year: date.getUTCFullYear(), month: date.getUTCMonth() + 1, day: date.getUTCDate() };
}

function monthLength(year: number, month: number): number {
  return new Date(utcMs(year, month + 1, 0)).getUTCDate();
}

function firstPeriod(rule: RegleRecurrence, start: Day, rangeStart: Day): number {
  if (rule.count !== null) return 0;
  const days = dayNumber(rangeStart) - dayNumber(start);
  if (days <= 0) return 0;
  const months = (rangeStart.year - start.year) * 12 + (rangeStart.month - start.month);
  const periods =
    rule.freq === "DAILY"
      ? Math.floor(days / rule.interval)
      : rule.freq === "WEEKLY"
        ? Math.floor(days / (7 * rule.interval))
        : rule.freq === "MONTHLY"
          ? Math.floor(months / rule.interval)
          : Math.floor((rangeStart.year - start.year) / rule.interval);
  return Math.max(0, periods - 1);
}

function monthCandidates(rule: RegleRecurrence, year: number, month: number, startDay: number): number[] {
  const length = monthLength(year, month);
  const first = dayNumber({ year, month, day: 1 });
  const days: number[] = [];
  if (rule.byDay.length > 0) {
    const firstWeekday = new Date(first * DAY_MS).getUTCDay();
    for (const { weekday, ordinal } of rule.byDay) {
      const matching: number[] = [];
      for (let d = 1 + ((weekday - firstWeekday + 7) % 7); d <= length; d += 7) matching.push(d);
      if (ordinal === null) days.push(...matching.map((d) => first + d - 1));
      else {
        const index = ordinal > 0 ? ordinal - 1 : matching.length + ordinal;
        const picked = matching[index];
        if (picked !== undefined) days.push(first + picked - 1);
      }
    }
    return days;
  }
  for (const wanted of rule.byMonthDay.length > 0 ? rule.byMonthDay : [startDay]) {
    const d = wanted < 0 ? length + wanted + 1 : wanted;
    if (d >= 1 && d <= length) days.push(first + d - 1);
  }
  return days;
}

/** Candidate days of one period, sorted, without duplicates; null once the calendar runs out. */
function candidates(rule: RegleRecurrence, start: Day, startWeekday: number, period: number): number[] | null {
  const startNumber = dayNumber(start);
  let days: number[];
  if (rule.freq === "DAILY") {
    days = [startNumber + period * rule.interval];
  } else if (rule.freq === "WEEKLY") {
    const monday = startNumber - ((startWeekday + 6) % 7) + period * rule.interval * 7;
    const weekdays = rule.byDay.length > 0 ? rule.byDay.map((d) => d.weekday) : [startWeekday];
    days = weekdays.map((weekday) => monday + ((weekday + 6) % 7));
  } else {
    const step = rule.freq === "YEARLY" ? 12 : 1;
    const index = start.month - 1 + period * rule.interval * step;
    const year = start.year + Math.floor(index / 12);
    if (year > 9000) return null;
    days = monthCandidates(rule, year, (index % 12) + 1, start.day);
  }
  // NaN fails the comparison too: a huge interval runs out of the calendar the same way.
  if (!days.every((d) => dayOf(d).year <= 9000)) return null;
  return [...new Set(days)].sort((a, b) => a - b);
}

/** The occurrences that touch the range, in order. */
export function expandRecurrence(input: ExpansionInput): Occurrence[] {
  const { rule, zone } = input;
  const duration = Math.max(0, input.endMs - input.startMs);
  const civil = civilInZone(input.startMs, zone);
  const start: Day = civil;
  const exceptions = new Set(input.exceptionMs);
  const rangeStart = civilInZone(input.fromMs, zone);
  const occurrences: Occurrence[] = [];
  let counted = 0;
  const first = firstPeriod(rule, start, rangeStart);
  for (let period = first; period < first + MAX_PERIODS; period += 1) {
    const days = candidates(rule, start, civil.weekday, period);
    if (days === null) return occurrences;
    for (const number of days) {
      const day = dayOf(number);
      const instant = instantFromCivil({ ...day, hour: civil.hour, minute: civil.minute, second: civil.second }, zone);
      if (!Number.isFinite(instant) || instant < input.startMs) continue;
      counted += 1;
      if (rule.count !== null && counted > rule.count) return occurrences;
      if (rule.untilMs !== null && instant > rule.untilMs) return occurrences;
      if (instant > input.toMs) return occurrences;
      if (exceptions.has(instant)) continue;
      const end = instant + duration;
      if (end > input.fromMs || (duration === 0 && instant >= input.fromMs)) {
        occurrences.push({ startMs: instant, endMs: end });
        if (occurrences.length >= MAX_OCCURRENCES) return occurrences;
      }
    }
  }
  return occurrences;
}
