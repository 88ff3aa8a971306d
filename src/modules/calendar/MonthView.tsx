// Six weeks from the Monday of the week holding the 1st; up to three events a day, fewer when the
// window's height leaves less room, and always the count of those left out.
import { useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import type { CalendarEvent } from "@norvel/types";
import { cn } from "@norvel/ui";
import { eventsByDay } from "./agenda";
import type { ColorOf } from "./colors";
import { dayCellLabel, localDayKey, monthGridDays } from "./dates";
import { eventLabel } from "./event-label";
import { T } from "./texts";

const SHOWN_PER_DAY = 3;
// A cell's fixed parts and lines, in pixels: its padding, its day number and its bottom border, an
// event's line (leading-5 and the gap), the "+n autres" line with its gap.
const CELL_FIXED = 8 + 24 + 1;
const EVENT_LINE = 22;
const MORE_LINE = 18;

/** How many of a day's `count` events a cell of that height shows, the "+n autres" line kept in. */
export function eventsFitting(count: number, cellHeight: number | null): number {
  const most = Math.min(count, SHOWN_PER_DAY);
  if (cellHeight === null) return most;
  const room = cellHeight - CELL_FIXED;
  if (count <= SHOWN_PER_DAY && count * EVENT_LINE <= room) return count;
  return Math.max(0, Math.min(most, Math.floor((room - MORE_LINE) / EVENT_LINE)));
}

/** The height of one of the six week rows, followed as the window changes (null before it is drawn). */
function useRowHeight(): [RefObject<HTMLDivElement | null>, number | null] {
  const ref = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState<number | null>(null);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const measure = () => setHeight(element.getBoundingClientRect().height / 6);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return [ref, height];
}

interface MonthViewProps {
  anchor: Date;
  events: readonly CalendarEvent[];
  colorOf: ColorOf;
  selectedId: string | null;
  onSelect: (id: string) => void;
  now: Date;
}

export function MonthView({ anchor, events, colorOf, selectedId, onSelect, now }: MonthViewProps) {
  const days = useMemo(() => monthGridDays(anchor), [anchor]);
  const byDay = useMemo(() => eventsByDay(events), [events]);
  const todayKey = localDayKey(now);
  const month = anchor.getMonth();
  const [rows, rowHeight] = useRowHeight();
  return (
    <div className="flex min-h-0 flex-1 flex-col" role="grid" aria-label="Mois">
      <div role="row" className="grid shrink-0 grid-cols-7 border-b border-line bg-surface">
        {T.monthHeads.map((head) => (
          <div key={head} role="columnheader" className="py-2 text-center text-xs font-medium text-ink-muted">
            {head}
          </div>
        ))}
      </div>
      {/* Week by week, so that a screen reader walks the grid by rows as it is drawn. */}
      <div ref={rows} role="rowgroup" className="flex min-h-0 flex-1 flex-col">
        {weeksOf(days).map((week) => (
          <div key={localDayKey(week[0] ?? anchor)} role="row" className="grid min-h-0 flex-1 grid-cols-7">
            {week.map((day) => {
              const key = localDayKey(day);
              const dayEvents = byDay.get(key) ?? [];
              const other = day.getMonth() !== month;
              const isToday = key === todayKey;
              const fitting = eventsFitting(dayEvents.length, rowHeight);
              return (
                <div
                  key={key}
                  role="gridcell"
                  aria-current={isToday ? "date" : undefined}
                  data-day={key}
                  className={cn(
                    "flex min-h-0 flex-col gap-0.5 overflow-hidden border-r border-b border-line p-1",
                    other ? "bg-surface-sunken text-ink-subtle" : "bg-surface",
                  )}
                >
                  {/* Read first, in words: the cell is named by its date and how many events it holds. */}
                  <span className="sr-only">{dayCellLabel(day, dayEvents.length)}</span>
                  <span
                    aria-hidden
                    className={cn(
                      "flex size-6 shrink-0 items-center justify-center self-end rounded-full text-xs font-medium",
                      isToday && "bg-accent text-accent-ink",
                    )}
                  >
                    {day.getDate()}
                  </span>
                  {dayEvents.slice(0, fitting).map((event) => (
                    <button
                      key={event.id}
                      type="button"
                      aria-label={eventLabel(event, false, day)}
                      aria-pressed={selectedId === event.id}
                      onClick={() => onSelect(event.id)}
                      className={cn(
                        "flex min-w-0 items-center gap-1.5 rounded-xs px-1 text-left text-xs leading-5 hover:bg-surface-hover",
                        selectedId === event.id && "ring-2 ring-focus",
                        event.status === "cancelled" && "line-through opacity-60",
                      )}
                    >
                      <span aria-hidden className="size-2 shrink-0 rounded-full" style={{ background: colorOf(event.calendarId) }} />
                      <span className="truncate">{event.title}</span>
                    </button>
                  ))}
                  {dayEvents.length > fitting && (
                    <span className="shrink-0 px-1 text-2xs leading-4 text-ink-muted">{T.more(dayEvents.length - fitting)}</span>
                  )}
                </div>
              );
            })}
          </div>
        ))}
      </div>
    </div>
  );
}

function weeksOf(days: readonly Date[]): Date[][] {
  const weeks: Date[][] = [];
  for (let i = 0; i < days.length; i += 7) weeks.push(days.slice(i, i + 7));
  return weeks;
}
