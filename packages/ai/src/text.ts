// Text helpers for what the assistant hands to a model: bounded, cut between words, dates and
// sizes written in French.

const MARKER = " […]";
/** Characters kept for the marker: one more than it needs. */
const MARKER_ROOM = 5;

/**
 * At most `max` characters, never cutting a word in the middle (a cut word makes a false
 * quotation); a shortened text ends with " […]".
 */
export function truncateAtWord(text: string, max: number): string {
  const trimmed = text.trim();
  if (trimmed.length <= max) return trimmed;
  if (max <= 0) return "";
  if (max <= MARKER_ROOM) return trimmed.slice(0, max).trimEnd();
  const room = max - MARKER_ROOM;
  let kept = trimmed.slice(0, room);
  if (!/\s/.test(trimmed.charAt(room))) {
    const whole = kept.replace(/\s*\S*$/, "");
    if (whole.trim() !== "") kept = whole;
  }
  return kept.trimEnd() + MARKER;
}

export function singleLine(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

const DATE_TIME = new Intl.DateTimeFormat("fr-FR", { dateStyle: "long", timeStyle: "short" });
const DATE = new Intl.DateTimeFormat("fr-FR", { dateStyle: "long" });

function formatWith(format: Intl.DateTimeFormat, iso: string | null | undefined): string {
  if (!iso) return "date inconnue";
  const at = Date.parse(iso);
  return Number.isNaN(at) ? iso : format.format(at);
}

/** "3 septembre 2026 à 10:05". */
export function formatDateTime(iso: string | null | undefined): string {
  return formatWith(DATE_TIME, iso);
}

export function formatDate(iso: string | null | undefined): string {
  return formatWith(DATE, iso);
}

const UNITS = ["o", "ko", "Mo", "Go", "To"] as const;

/** "1.5 Mo": the model reads it, so the decimal separator is a point. */
export function formatSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return "taille inconnue";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${Math.round(value)} ${UNITS[0]}` : `${value.toFixed(1)} ${UNITS[unit]}`;
}
