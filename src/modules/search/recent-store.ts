// The palette's recently opened items, in local storage. They name files and messages of one
// account: the session clears them at sign-out, when another account signs in and when the
// server refuses the session.
import type { SearchHit } from "@norvel/types";

export interface RecentEntry {
  readonly hit: SearchHit;
  /** Milliseconds since 1970. */
  readonly at: number;
}

export const RECENT_KEY = "norvel.recent";
export const RECENT_LIMIT = 8;

function storage(): Storage | undefined {
  try {
    return typeof window === "undefined" ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

function isEntry(value: unknown): value is RecentEntry {
  return typeof value === "object" && value !== null && "hit" in value && "at" in value;
}

/** Newest first; a missing, unreadable or foreign value gives an empty list. */
export function readRecent(): RecentEntry[] {
  try {
    const raw = storage()?.getItem(RECENT_KEY);
    if (!raw) return [];
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? parsed.filter(isEntry) : [];
  } catch {
    return [];
  }
}

export function rememberRecent(hit: SearchHit, now: number = Date.now()): void {
  // Commands are not items: remembering them would fill the list with "Paramètres".
  if (hit.domain === "action") return;
  const entries = [{ hit, at: now }, ...readRecent().filter((e) => e.hit.id !== hit.id)].slice(0, RECENT_LIMIT);
  try {
    storage()?.setItem(RECENT_KEY, JSON.stringify(entries));
  } catch {
    // A storage that refuses: the palette works without memory.
  }
}

export function clearRecent(): void {
  try {
    storage()?.removeItem(RECENT_KEY);
  } catch {
    // Nothing was kept, then.
  }
}
