// Time values of iCalendar read and written in the civil time of their zone. A TZID is an IANA name
// resolved through the platform's Intl, else a Windows name through the CLDR table, else a zone the
// file's own VTIMEZONE block describes; only a name none of them knows falls back to the reading zone.
import { DAY_MS, utcMs, weekdayOf } from "./civil";
import { unfoldLines } from "./lines";
import { ianaOfWindowsZone } from "./windows-zones";
import { describedOffsetAt, describedZoneName, isDescribedZone } from "./zone-rules";

export { utcMs, weekdayOf } from "./civil";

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
  /**
   * The TZID as written when it is not the zone's own IANA name (a Windows name, a name that the
   * file's VTIMEZONE describes, a name nobody knows), so that a rewrite names the zone as the file did.
   */
  readonly tzid?: string;
}

export interface TimeReadOptions {
  /** The machine's zone by default. */
  readonly defaultTimeZone?: string;
  /** Zones that the file's VTIMEZONE blocks describe, by TZID trimmed and upper-cased. */
  readonly zones?: ReadonlyMap<string, string>;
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
  return zone === "UTC" || isDescribedZone(zone) || formatterFor(zone) !== null;
}

/**
 * The zone a TZID names: an IANA name the platform knows, else a Windows name through the CLDR
 * table, else a zone the file's VTIMEZONE describes; undefined when none of them knows it.
 */
export function resolveTimeZone(tzid: string, zones?: ReadonlyMap<string, string>): string | undefined {
  const name = tzid.trim();
  if (name === "") return undefined;
  // A file's TZID never names one of our described-zone keys directly.
  if (name === "UTC" || (!isDescribedZone(name) && formatterFor(name) !== null)) return name;
  const windows = ianaOfWindowsZone(name);
  if (windows !== undefined && formatterFor(windows) !== null) return windows;
  return zones?.get(name.toUpperCase());
}

/** The TZID to write for a zone: a described zone under the name its VTIMEZONE gave it. */
export function tzidOf(zone: string): string {
  return isDescribedZone(zone) ? (describedZoneName(zone) ?? "UTC") : zone;
}

export function localTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
  } catch {
    return "UTC";
  }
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
  if (Number.isFinite(ms) && isDescribedZone(zone)) return utcCivil(ms + describedOffsetAt(zone, ms));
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
  if (isDescribedZone(zone)) return describedOffsetAt(zone, ms);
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
  const floating = declared === undefined || declared === "";
  const resolved = floating ? undefined : resolveTimeZone(declared, options?.zones);
  const zone = resolved ?? options?.defaultTimeZone ?? localTimeZone();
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
  if (utc) return { iso, date: false, timeZone: "UTC", floating: false };
  return !floating && declared !== zone ? { iso, date: false, timeZone: zone, floating, tzid: declared } : { iso, date: false, timeZone: zone, floating };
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

/**
 * A duration with its days and weeks apart: RFC 5545 makes them nominal (a day is the same clock time
 * on the next calendar day, 23 or 25 hours across a change of offset), the time part exact.
 */
export interface NominalDuration {
  /** Signed whole days (weeks counted as 7). */
  readonly days: number;
  /** Signed milliseconds of the time part. */
  readonly ms: number;
}

export function parseNominalDuration(text: string): NominalDuration | undefined {
  const match = DURATION.exec(text.trim());
  if (!match || match.slice(2).every((part) => part === undefined)) return undefined;
  const [weeks, days, hours, minutes, seconds] = match.slice(2).map((part) => Number(part ?? 0)) as [number, number, number, number, number];
  const sign = match[1] === "-" ? -1 : 1;
  const whole = (weeks * 7 + days) * sign;
  const ms = ((hours * 60 + minutes) * 60 + seconds) * 1000 * sign;
  if (!Number.isFinite(whole) || !Number.isFinite(ms) || Math.abs(whole) > 1e8) return undefined;
  return { days: whole || 0, ms: ms || 0 };
}

/** An instant moved by a nominal duration in a zone: whole days in its calendar, then the exact part. */
export function addNominal(ms: number, duration: NominalDuration, zone: string): number {
  if (duration.days === 0) return ms + duration.ms;
  if (zone === "UTC") return ms + duration.days * DAY_MS + duration.ms;
  const civil = civilInZone(ms, zone);
  const moved = instantFromCivil({ ...civil, day: civil.day + duration.days }, zone);
  return moved + (((ms % 1000) + 1000) % 1000) + duration.ms;
}

/** Whole calendar days of a zone from one instant's day to another's. */
export function calendarDaysBetween(from: number, to: number, zone: string): number {
  const a = civilInZone(from, zone);
  const b = civilInZone(to, zone);
  return Math.round((utcMs(b.year, b.month, b.day) - utcMs(a.year, a.month, a.day)) / DAY_MS);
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

/** The lines of blocks that `extractTimeZoneComponents` gave, to write them back unchanged. */
export function timeZoneLines(blocks: string | undefined): string[] {
  return blocks ? blocks.split(/\r\n|\n|\r/).filter((line) => line !== "") : [];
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
