// Time values of iCalendar read and written in the civil time of their zone. No zone database of our
// own: zone names are resolved through the platform's Intl, and VTIMEZONE blocks are never interpreted.
import { unfoldLines } from "./lines";

export interface CivilTime {
  readonly year: number;
  /** 1-12. */
  readonly month: number;
  readonly day: number;
  readonly hour: number;
  readonly minute: number;
  readonly second: number;
  /** 0 Sunday to 6 Saturday. */
  readonly weekday: number;
}

export interface CivilParts {
  readonly year: number;
  readonly month: number;
  readonly day: number;
  readonly hour?: number;
  readonly minute?: number;
  readonly second?: number;
}

export interface ICalTime {
  readonly iso: string;
  /** A DATE value: a whole day. */
  readonly date: boolean;
  /** The zone used to read it; "UTC" for a value ending in Z. */
  readonly timeZone: string;
  /** Neither Z nor TZID. */
  readonly floating: boolean;
}

export interface TimeReadOptions {
  /** The machine's zone by default. */
  readonly defaultTimeZone?: string;
}

const formatters = new Map<string, Intl.DateTimeFormat | null>();

function formatterFor(zone: string): Intl.DateTimeFormat | null {
  const cached = formatters.get(zone);
  if (cached !== undefined) return cached;
  let formatter: Intl.DateTimeFormat | null;
  try {
    formatter = new Intl.DateTimeFormat("en-GB", {
      timeZone: zone,
      hourCycle: "h23",
      year: "numeric",
      month: "2-digit",
      day: "2-digit",
      hour: "2-digit",
      minute: "2-digit",
      second: "2-digit",
      era: "short",
    });
  } catch {
    formatter = null;
  }
  formatters.set(zone, formatter);
  return formatter;
}

export function isKnownTimeZone(zone: string): boolean {
  return zone === "UTC" || formatterFor(zone) !== null;
}

export function localTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
  } catch {
    return "UTC";
  }
}

/** Milliseconds of civil parts taken as UTC; years 0 to 99 are not shifted to the 1900s. */
export function utcMs(year: number, month: number, day: number, hour = 0, minute = 0, second = 0): number {
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  date.setUTCHours(hour, minute, second, 0);
  return date.getTime();
}

export function weekdayOf(year: number, month: number, day: number): number {
  return new Date(utcMs(year, month, day)).getUTCDay();
}

function utcCivil(ms: number): CivilTime {
  const d = new Date(ms);
  return {
    year: d.getUTCFullYear(),
    month: d.getUTCMonth() + 1,
    day: d.getUTCDate(),
    hour: d.getUTCHours(),
    minute: d.getUTCMinutes(),
    second: d.getUTCSeconds(),
    weekday: d.getUTCDay(),
  };
}

/** The civil date and time of an instant in a zone; an unknown zone reads as UTC. */
export function civilInZone(instant: number | string, zone: string): CivilTime {
  const ms = typeof instant === "number" ? instant : Date.parse(instant);
  const formatter = zone === "UTC" || !Number.isFinite(ms) ? null : formatterFor(zone);
  if (!formatter) return utcCivil(Number.isFinite(ms) ? ms : 0);
  let year = 0;
  let month = 1;
  let day = 1;
  let hour = 0;
  let minute = 0;
  let second = 0;
  let before = false;
  for (const part of formatter.formatToParts(ms)) {
    switch (part.type) {
      case "year":
        year = Number(part.value);
        break;
      case "month":
        month = Number(part.value);
        break;
      case "day":
        day = Number(part.value);
        break;
      case "hour":
        hour = Number(part.value) % 24;
        break;
      case "minute":
        minute = Number(part.value);
        break;
      case "second":
        second = Number(part.value);
        break;
      case "era":
        before = part.value.startsWith("B");
        break;
    }
  }
  if (before) year = 1 - year;
  return { year, month, day, hour, minute, second, weekday: weekdayOf(year, month, day) };
}

/** Offset of the zone at an instant: the civil time read there, taken as UTC, minus the instant. */
function offsetAt(ms: number, zone: string): number {
  const civil = civilInZone(ms, zone);
  const truncated = ms - (((ms % 1000) + 1000) % 1000);
  return utcMs(civil.year, civil.month, civil.day, civil.hour, civil.minute, civil.second) - truncated;
}

/** The instant of civil parts in a zone; two passes, so it holds right next to a change of offset. */
export function instantFromCivil(parts: CivilParts, zone: string): number {
  const naive = utcMs(parts.year, parts.month, parts.day, parts.hour ?? 0, parts.minute ?? 0, parts.second ?? 0);
  if (zone === "UTC" || !Number.isFinite(naive)) return naive;
  const first = naive - offsetAt(naive, zone);
  return naive - offsetAt(first, zone);
}

/** An ISO text of an instant, or undefined when the instant is outside what a Date holds. */
export function isoOf(ms: number): string | undefined {
  if (!Number.isFinite(ms) || Math.abs(ms) > 8.64e15) return undefined;
  return new Date(ms).toISOString();
}

const DATE_VALUE = /^(\d{4})(\d{2})(\d{2})$/;
const DATE_TIME_VALUE = /^(\d{4})(\d{2})(\d{2})[Tt](\d{2})(\d{2})(\d{2})([zZ]?)$/;

function inRange(month: number, day: number, hour: number, minute: number, second: number): boolean {
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 60;
}

export function parseICalTime(
  raw: string,
  params: Readonly<Record<string, string>> = {},
  options?: TimeReadOptions,
): ICalTime | undefined {
  const text = raw.trim();
  if (text === "") return undefined;
  const declared = params.TZID?.trim();
  const known = declared !== undefined && declared !== "" && isKnownTimeZone(declared);
  const zone = known ? declared : (options?.defaultTimeZone ?? localTimeZone());
  const floating = declared === undefined || declared === "";
  const date = DATE_VALUE.exec(text);
  if (date) {
    const [year, month, day] = [Number(date[1]), Number(date[2]), Number(date[3])];
    if (!inRange(month, day, 0, 0, 0)) return undefined;
    const iso = isoOf(instantFromCivil({ year, month, day }, zone));
    return iso === undefined ? undefined : { iso, date: true, timeZone: zone, floating };
  }
  const dateTime = DATE_TIME_VALUE.exec(text);
  if (!dateTime) return undefined;
  const [year, month, day, hour, minute, second] = dateTime.slice(1, 7).map(Number) as [number, number, number, number, number, number];
  if (!inRange(month, day, hour, minute, second)) return undefined;
  const utc = dateTime[7] !== "";
  const parts = { year, month, day, hour, minute, second: Math.min(second, 59) };
  const iso = isoOf(utc ? utcMs(year, month, day, hour, minute, parts.second) : instantFromCivil(parts, zone));
  if (iso === undefined) return undefined;
  return { iso, date: false, timeZone: utc ? "UTC" : zone, floating: !utc && floating };
}

const DURATION = /^([+-])?P(?:(\d+)W)?(?:(\d+)D)?(?:T(?:(\d+)H)?(?:(\d+)M)?(?:(\d+)S)?)?$/i;

/** Milliseconds, negative with "-"; at least one part must be present. */
export function parseDuration(text: string): number | undefined {
  const match = DURATION.exec(text.trim());
  if (!match || match.slice(2).every((part) => part === undefined)) return undefined;
  const [weeks, days, hours, minutes, seconds] = match.slice(2).map((part) => Number(part ?? 0)) as [
    number,
    number,
    number,
    number,
    number,
  ];
  const total = ((((weeks * 7 + days) * 24 + hours) * 60 + minutes) * 60 + seconds) * 1000;
  if (!Number.isFinite(total)) return undefined;
  return match[1] === "-" ? -total : total;
}

function pad(value: number, width: number): string {
  return String(value).padStart(width, "0");
}

function msOf(instant: string | number): number {
  return typeof instant === "number" ? instant : Date.parse(instant);
}

function dateDigits(civil: CivilTime): string {
  return `${pad(civil.year, 4)}${pad(civil.month, 2)}${pad(civil.day, 2)}`;
}

function timeDigits(civil: CivilTime): string {
  return `${pad(civil.hour, 2)}${pad(civil.minute, 2)}${pad(civil.second, 2)}`;
}

export function formatUtcDateTime(instant: string | number): string {
  const civil = civilInZone(msOf(instant), "UTC");
  return `${dateDigits(civil)}T${timeDigits(civil)}Z`;
}

export function formatLocalDateTime(instant: string | number, zone: string): string {
  const civil = civilInZone(msOf(instant), zone);
  return `${dateDigits(civil)}T${timeDigits(civil)}`;
}

export function formatDateOnly(instant: string | number, zone: string): string {
  return dateDigits(civilInZone(msOf(instant), zone));
}

/** The VTIMEZONE blocks of a text as unfolded lines joined with CRLF, or undefined when there is none. */
export function extractTimeZoneComponents(text: string): string | undefined {
  const kept: string[] = [];
  let inside = false;
  for (const line of unfoldLines(text)) {
    const marker = line.trim().toUpperCase();
    if (marker === "BEGIN:VTIMEZONE") inside = true;
    if (inside) kept.push(line);
    if (marker === "END:VTIMEZONE") inside = false;
  }
  return kept.length > 0 ? kept.join("\r\n") : undefined;
}
