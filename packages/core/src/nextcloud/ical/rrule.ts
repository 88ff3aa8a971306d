// Recurrence rules (RFC 5545 RRULE) read into their parts, and the candidate days of one period of a
// rule, as civil day numbers. No zone and no instant here: the series expansion and the time-zone
// rules of a VTIMEZONE block both build on it.
import { dayNumber, dayOf, monthLength, utcMs, weekdayOfNumber, type CivilDay } from "./civil";

export type Frequence = "DAILY" | "WEEKLY" | "MONTHLY" | "YEARLY";

export interface JourRegle {
  /** 0 Sunday to 6 Saturday. */
  readonly weekday: number;
  /** 3TH is Thursday with ordinal 3; negative counts from the end of the month (or the year). */
  readonly ordinal: number | null;
}

/** UNTIL as written: an instant (with Z), a civil time of the series' zone, or a whole local day. */
export type UntilValue =
  | { readonly kind: "utc"; readonly ms: number }
  | { readonly kind: "local"; readonly parts: readonly [number, number, number, number, number, number] }
  | { readonly kind: "date"; readonly day: CivilDay };

export interface RuleParts {
  readonly freq: Frequence;
  /** At least 1. */
  readonly interval: number;
  readonly count: number | null;
  readonly until: UntilValue | null;
  readonly byDay: readonly JourRegle[];
  /** Non-zero; negative from the month's end. */
  readonly byMonthDay: readonly number[];
  /** 1-12. */
  readonly byMonth: readonly number[];
  /** Non-zero positions in the set of one period; negative from its end. */
  readonly bySetPos: readonly number[];
}

/** The part of a rule that chooses days; what a period's candidates depend on. */
export type DayRule = Pick<RuleParts, "freq" | "interval" | "byDay" | "byMonthDay" | "byMonth" | "bySetPos">;

const FREQUENCIES: ReadonlySet<string> = new Set(["DAILY", "WEEKLY", "MONTHLY", "YEARLY"]);
const WEEKDAYS = ["SU", "MO", "TU", "WE", "TH", "FR", "SA"];
/** Past this year a rule has run out of calendar. */
export const LAST_YEAR = 9000;

function positiveInteger(text: string | undefined): number | null {
  if (text === undefined || !/^\d{1,9}$/.test(text.trim())) return null;
  const value = Number(text.trim());
  return value > 0 ? value : null;
}

function integers(text: string | undefined, pattern: RegExp, valid: (n: number) => boolean): number[] {
  return (text ?? "")
    .split(",")
    .map((item) => item.trim())
    .filter((item) => pattern.test(item))
    .map(Number)
    .filter(valid);
}

function readUntil(text: string): UntilValue | null {
  const match = /^(\d{4})(\d{2})(\d{2})(?:[Tt](\d{2})(\d{2})(\d{2})([zZ]?))?$/.exec(text.trim());
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  if (month < 1 || month > 12 || day < 1 || day > 31) return null;
  if (match[4] === undefined) return { kind: "date", day: { year, month, day } };
  const parts = [year, month, day, Number(match[4]), Number(match[5]), Number(match[6])] as const;
  if (match[7] === "") return { kind: "local", parts };
  const ms = utcMs(...parts);
  return Number.isFinite(ms) ? { kind: "utc", ms } : null;
}

export function readRecurrenceRule(text: string): RuleParts | null {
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
    // 0MO names no day at all.
    if (ordinal !== 0) byDay.push({ weekday, ordinal });
  }
  const until = parts.get("UNTIL");
  return {
    freq: freq as Frequence,
    interval: positiveInteger(parts.get("INTERVAL")) ?? 1,
    count: positiveInteger(parts.get("COUNT")),
    until: until === undefined ? null : readUntil(until),
    byDay,
    byMonthDay: integers(parts.get("BYMONTHDAY"), /^[+-]?\d{1,2}$/, (d) => d !== 0 && Math.abs(d) <= 31),
    byMonth: integers(parts.get("BYMONTH"), /^\+?\d{1,2}$/, (m) => m >= 1 && m <= 12),
    bySetPos: integers(parts.get("BYSETPOS"), /^[+-]?\d{1,3}$/, (p) => p !== 0 && Math.abs(p) <= 366),
  };
}

/** Day numbers of the given weekday between two day numbers, inclusive, with its ordinal applied. */
function weekdaysBetween(first: number, last: number, { weekday, ordinal }: JourRegle): number[] {
  const matching: number[] = [];
  for (let d = first + ((weekday - weekdayOfNumber(first) + 7) % 7); d <= last; d += 7) matching.push(d);
  if (ordinal === null) return matching;
  const picked = matching[ordinal > 0 ? ordinal - 1 : matching.length + ordinal];
  return picked === undefined ? [] : [picked];
}

function monthDayMatches(rule: DayRule, length: number, dayOfMonth: number): boolean {
  return rule.byMonthDay.some((wanted) => (wanted < 0 ? length + wanted + 1 : wanted) === dayOfMonth);
}

/** Days of one month: BYDAY (ordinals within the month), limited by BYMONTHDAY; else BYMONTHDAY or the start's day. */
function daysOfMonth(rule: DayRule, year: number, month: number, startDay: number): number[] {
  const length = monthLength(year, month);
  const first = dayNumber({ year, month, day: 1 });
  if (rule.byDay.length > 0) {
    const days = rule.byDay.flatMap((jour) => weekdaysBetween(first, first + length - 1, jour));
    return rule.byMonthDay.length > 0 ? days.filter((d) => monthDayMatches(rule, length, d - first + 1)) : days;
  }
  const days: number[] = [];
  // A day beyond the month's length is skipped, never moved to the last day.
  for (const wanted of rule.byMonthDay.length > 0 ? rule.byMonthDay : [startDay]) {
    const d = wanted < 0 ? length + wanted + 1 : wanted;
    if (d >= 1 && d <= length) days.push(first + d - 1);
  }
  return days;
}

function daysOfYear(rule: DayRule, year: number, start: CivilDay): number[] {
  if (rule.byMonth.length > 0) return rule.byMonth.flatMap((month) => daysOfMonth(rule, year, month, start.day));
  if (rule.byDay.length > 0) {
    // Without BYMONTH an ordinal counts within the year.
    const first = dayNumber({ year, month: 1, day: 1 });
    const last = dayNumber({ year, month: 12, day: 31 });
    const days = rule.byDay.flatMap((jour) => weekdaysBetween(first, last, jour));
    if (rule.byMonthDay.length === 0) return days;
    return days.filter((d) => {
      const civil = dayOf(d);
      return monthDayMatches(rule, monthLength(civil.year, civil.month), civil.day);
    });
  }
  if (rule.byMonthDay.length > 0) return Array.from({ length: 12 }, (_, i) => daysOfMonth(rule, year, i + 1, start.day)).flat();
  return daysOfMonth(rule, year, start.month, start.day);
}

/** Limits that a DAILY or WEEKLY candidate must pass. */
function passesLimits(rule: DayRule, number: number, withDays: boolean): boolean {
  if (rule.byMonth.length === 0 && !(withDays && (rule.byDay.length > 0 || rule.byMonthDay.length > 0))) return true;
  const civil = dayOf(number);
  if (rule.byMonth.length > 0 && !rule.byMonth.includes(civil.month)) return false;
  if (!withDays) return true;
  if (rule.byDay.length > 0 && !rule.byDay.some((jour) => jour.weekday === weekdayOfNumber(number))) return false;
  return rule.byMonthDay.length === 0 || monthDayMatches(rule, monthLength(civil.year, civil.month), civil.day);
}

function bySetPos(days: readonly number[], positions: readonly number[]): number[] {
  if (positions.length === 0) return [...days];
  const picked = positions.flatMap((p) => {
    const day = days[p > 0 ? p - 1 : days.length + p];
    return day === undefined ? [] : [day];
  });
  return [...new Set(picked)].sort((a, b) => a - b);
}

export interface Period {
  /** The first day the period covers: the day, the Monday, the first of the month or of the year. */
  readonly first: number;
  /** Candidate days, sorted, without duplicates, BYSETPOS applied. */
  readonly days: readonly number[];
}

/**
 * One period of a rule counted from the start's period, or null once the calendar runs out. The
 * start's own day is the reference for every part the rule leaves out (RFC 5545).
 */
export function periodOf(rule: DayRule, start: CivilDay, period: number): Period | null {
  const startNumber = dayNumber(start);
  let first: number;
  let days: number[];
  if (rule.freq === "DAILY") {
    first = startNumber + period * rule.interval;
    days = passesLimits(rule, first, true) ? [first] : [];
  } else if (rule.freq === "WEEKLY") {
    first = startNumber - ((weekdayOfNumber(startNumber) + 6) % 7) + period * rule.interval * 7;
    const weekdays = rule.byDay.length > 0 ? rule.byDay.map((d) => d.weekday) : [weekdayOfNumber(startNumber)];
    days = weekdays.map((weekday) => first + ((weekday + 6) % 7)).filter((d) => passesLimits(rule, d, false));
  } else if (rule.freq === "MONTHLY") {
    const index = start.month - 1 + period * rule.interval;
    const year = start.year + Math.floor(index / 12);
    if (!(year <= LAST_YEAR)) return null;
    const month = (index % 12) + 1;
    first = dayNumber({ year, month, day: 1 });
    days = rule.byMonth.length > 0 && !rule.byMonth.includes(month) ? [] : daysOfMonth(rule, year, month, start.day);
  } else {
    const year = start.year + period * rule.interval;
    if (!(year <= LAST_YEAR)) return null;
    first = dayNumber({ year, month: 1, day: 1 });
    days = daysOfYear(rule, year, start);
  }
  // NaN fails the comparison too: a huge interval runs out of the calendar the same way.
  if (!(dayOf(first).year <= LAST_YEAR)) return null;
  const sorted = [...new Set(days)].sort((a, b) => a - b);
  return { first, days: bySetPos(sorted, rule.bySetPos) };
}

/** The period of the rule whose span holds the given day (0 when the day is not after the start's). */
export function periodAt(rule: DayRule, start: CivilDay, day: CivilDay): number {
  const days = dayNumber(day) - dayNumber(start);
  if (!(days > 0)) return 0;
  const months = (day.year - start.year) * 12 + (day.month - start.month);
  const startNumber = dayNumber(start);
  const weeks = Math.floor((dayNumber(day) - (startNumber - ((weekdayOfNumber(startNumber) + 6) % 7))) / 7);
  const periods =
    rule.freq === "DAILY"
      ? Math.floor(days / rule.interval)
      : rule.freq === "WEEKLY"
        ? Math.floor(weeks / rule.interval)
        : rule.freq === "MONTHLY"
          ? Math.floor(months / rule.interval)
          : Math.floor((day.year - start.year) / rule.interval);
  return Math.max(0, periods);
}
