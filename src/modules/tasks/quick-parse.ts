// The quick-add grammar: "Relancer le client !urgent vendredi" is a title, a priority and a due
// date, read without a form. Knows nothing of the screen.
import type { TaskPriority } from "@norvel/types";

export interface ParsedTask {
  readonly title: string;
  readonly priority: TaskPriority;
  /** ISO, or null without a time word. */
  readonly dueAt: string | null;
}

const DUE_HOUR = 18;

const PRIORITY_WORDS: Readonly<Record<string, TaskPriority>> = {
  urgent: "urgent",
  urgente: "urgent",
  haute: "high",
  haut: "high",
  normale: "normal",
  normal: "normal",
  basse: "low",
  bas: "low",
};

/** Days from today for the relative words; weekdays are counted apart. */
const RELATIVE_DAYS: Readonly<Record<string, number>> = {
  "aujourd'hui": 0,
  demain: 1,
  "apres-demain": 2,
};

const WEEKDAYS = ["dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"] as const;

/** Without accents, lower-cased, with the typographic apostrophe as the straight one. */
function folded(word: string): string {
  return word.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase().replace(/\u2019/gu, "'");
}

function daysAhead(word: string, now: Date): number | null {
  const relative = RELATIVE_DAYS[word];
  if (relative !== undefined) return relative;
  const weekday = (WEEKDAYS as readonly string[]).indexOf(word);
  if (weekday < 0) return null;
  // The next day bearing that name, never today.
  return ((weekday - now.getDay() + 6) % 7) + 1;
}

/** 18:00 without an hour; null for an hour that is none ("25h", "9h75"). */
function timeOf(hours: string | undefined, minutes: string | undefined): { hours: number; minutes: number } | null {
  if (hours === undefined) return { hours: DUE_HOUR, minutes: 0 };
  const h = Number(hours);
  const m = minutes === undefined ? 0 : Number(minutes);
  return h <= 23 && m <= 59 ? { hours: h, minutes: m } : null;
}

export function parseQuickTask(text: string, now: Date): ParsedTask {
  let rest = text.trim();

  let priority: TaskPriority = "none";
  // Only the first marker counts; a marker is a "!" that begins the text or follows a blank.
  const marker = /(^|\s)!(\S*)/u.exec(rest);
  if (marker) {
    const found = PRIORITY_WORDS[folded(marker[2]!)];
    if (found) {
      priority = found;
      const at = marker.index + marker[1]!.length;
      rest = (rest.slice(0, at) + rest.slice(at + 1 + marker[2]!.length)).trim();
    }
  }

  let dueAt: string | null = null;
  // "demain", or "demain 9h" / "vendredi à 14h30": an hour counts only right after a day word.
  const last = /(^|\s)(\S+)(?:\s+(?:à|a)?\s*(\d{1,2})(?:h(\d{2})?|:(\d{2})))?\s*$/iu.exec(rest);
  if (last) {
    const ahead = daysAhead(folded(last[2]!), now);
    const time = timeOf(last[3], last[4] ?? last[5]);
    if (ahead !== null && time !== null) {
      dueAt = new Date(now.getFullYear(), now.getMonth(), now.getDate() + ahead, time.hours, time.minutes, 0).toISOString();
      rest = rest.slice(0, last.index + last[1]!.length).trim();
    }
  }

  return { title: rest.replace(/\s{2,}/gu, " ").trim(), priority, dueAt };
}
