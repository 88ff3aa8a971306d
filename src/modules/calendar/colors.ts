// Calendar colours on the grid: the calendar's own, else the accent colour.
import type { Calendar } from "@norvel/types";

export type ColorOf = (calendarId: string) => string;

const ACCENT = "var(--norvel-accent)";

export function colorLookup(calendars: readonly Calendar[] | undefined): ColorOf {
  const byId = new Map((calendars ?? []).map((c) => [c.id, c.color]));
  return (id) => byId.get(id) ?? ACCENT;
}

/** 16 % of the colour mixed into the surface, as the event blocks are filled. */
export function eventTint(color: string): string {
  return `color-mix(in srgb, ${color} 16%, var(--norvel-surface))`;
}
