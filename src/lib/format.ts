// How the page writes dates, times, durations, counts and initials in lists and details:
// fr-FR, in the user's local time zone. Knows nothing of screens or services.

export type DateInput = string | number | Date;

const LOCALE = "fr-FR";

// Formatters are costly to build and lists call these per row; built on first use so the
// time zone in force then is the one they keep.
const formatters = new Map<string, Intl.DateTimeFormat>();
function dateFormat(key: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  let f = formatters.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(LOCALE, options);
    formatters.set(key, f);
  }
  return f;
}

let relativeFormat: Intl.RelativeTimeFormat | undefined;
let numberFormat: Intl.NumberFormat | undefined;

function toDate(value: DateInput): Date {
  return value instanceof Date ? value : new Date(value);
}

// A malformed date from a server must not bring down a whole list: Intl throws on it.
function format(value: DateInput, key: string, options: Intl.DateTimeFormatOptions): string {
  const d = toDate(value);
  return Number.isNaN(d.getTime()) ? "" : dateFormat(key, options).format(d);
}

function sameLocalDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** 10:05 */
export function formatTime(value: DateInput): string {
  return format(value, "time", { hour: "2-digit", minute: "2-digit" });
}

/** 3 septembre 2026 */
export function formatFullDate(value: DateInput): string {
  return format(value, "full", { day: "numeric", month: "long", year: "numeric" });
}

/** jeudi 3 septembre 2026 à 10:05 */
export function formatDateTime(value: DateInput): string {
  return format(value, "datetime", {
    weekday: "long",
    day: "numeric",
    month: "long",
    year: "numeric",
    hour: "2-digit",
    minute: "2-digit",
  });
}

/** jeudi 3 septembre */
export function formatDay(value: DateInput): string {
  return format(value, "day", { weekday: "long", day: "numeric", month: "long" });
}

/** The time today, "Hier" yesterday, "3 sept." this year, "3 septembre 2025" before. */
export function formatListDate(value: DateInput, now: DateInput = new Date()): string {
  const d = toDate(value);
  const n = toDate(now);
  if (Number.isNaN(d.getTime()) || Number.isNaN(n.getTime())) return "";
  if (sameLocalDay(d, n)) return formatTime(d);
  // Calendar arithmetic, not minus 24 h: a day around a clock change lasts 23 or 25 hours.
  const yesterday = new Date(n.getFullYear(), n.getMonth(), n.getDate() - 1);
  if (sameLocalDay(d, yesterday)) return "Hier";
  if (d.getFullYear() === n.getFullYear()) return format(d, "short", { day: "numeric", month: "short" });
  return formatFullDate(d);
}

/** "Toute la journée", or 10:00 – 11:30 */
export function formatEventRange(start: DateInput, end: DateInput, allDay = false): string {
  if (allDay) return "Toute la journée";
  return `${formatTime(start)} – ${formatTime(end)}`;
}

const MINUTE = 60;
const HOUR = 3_600;
const DAY = 86_400;
const MONTH = 2_592_000;
const YEAR = 31_536_000;

/** il y a 5 min, dans 2 h, hier */
export function formatRelative(value: DateInput, now: DateInput = new Date()): string {
  const d = toDate(value).getTime();
  const n = toDate(now).getTime();
  if (Number.isNaN(d) || Number.isNaN(n)) return "";
  relativeFormat ??= new Intl.RelativeTimeFormat(LOCALE, { numeric: "auto", style: "short" });
  // Math.round sends halves toward +∞; "+ 0" turns a negative zero into "maintenant" alike.
  const s = Math.round((d - n) / 1000) + 0;
  const a = Math.abs(s);
  if (a < MINUTE) return relativeFormat.format(s, "second");
  if (a < HOUR) return relativeFormat.format(Math.round(s / MINUTE) + 0, "minute");
  if (a < DAY) return relativeFormat.format(Math.round(s / HOUR) + 0, "hour");
  if (a < MONTH) return relativeFormat.format(Math.round(s / DAY) + 0, "day");
  if (a < YEAR) return relativeFormat.format(Math.round(s / MONTH) + 0, "month");
  return relativeFormat.format(Math.round(s / YEAR) + 0, "year");
}

/** 45 min, 2 h, 1 h 05, 3 j */
export function formatDuration(minutes: number): string {
  if (minutes < 60) return `${minutes} min`;
  const h = Math.floor(minutes / 60);
  const r = minutes - h * 60;
  if (h < 24) return r === 0 ? `${h} h` : `${h} h ${String(r).padStart(2, "0")}`;
  return `${Math.round(h / 24)} j`;
}

/** 1 234 567 */
export function formatNumber(value: number): string {
  numberFormat ??= new Intl.NumberFormat(LOCALE);
  return numberFormat.format(value);
}

/** 999+ beyond 999 */
export function formatCount(value: number): string {
  return value > 999 ? "999+" : formatNumber(value);
}

/** "MD" for "Marie Dupont", "JD" for "Jean-Pierre Dupont", "AL" for "Alice", "?" for nothing. */
export function initialsOf(name: string): string {
  const parts = name.trim().split(/[\s-]+/u).filter((p) => p.length > 0);
  const first = parts[0];
  const last = parts[parts.length - 1];
  if (first === undefined || last === undefined) return "?";
  // By code point, so a letter outside the BMP is never cut in half.
  const chars = (p: string) => Array.from(p);
  const initials = parts.length === 1 ? chars(first).slice(0, 2).join("") : `${chars(first)[0]}${chars(last)[0]}`;
  return initials.toLocaleUpperCase(LOCALE);
}

/** French typography: one no-break space before : ; ! ? */
export function typographieFr(text: string): string {
  return text.replace(/[ \u00A0\u202F]+([:;!?])/gu, "\u00A0$1");
}
