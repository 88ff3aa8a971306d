// The time grid of the day and week views: a column per day, events placed by overlap group, and
// a slot drawn with the pointer to start a new event.
import { useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { CalendarEvent } from "@norvel/types";
import { cn, Icon } from "@norvel/ui";
import { formatTime } from "../../../lib/format";
import { dayLabel, HOUR_HEIGHT, localDayKey, SCROLL_TO_HOUR, SLOT_STEP_MINUTES, wallMinutes, weekdayShort } from "../dates";
import { DrawnText } from "../DrawnText";
import { eventLabel } from "../event-label";
import { eventTint, type ColorOf } from "../colors";
import { conflicts, placeDayEvents, type PlacedEvent } from "./placement";

export interface Slot {
  readonly start: Date;
  readonly end: Date;
}

interface TimeGridProps {
  days: readonly Date[];
  events: readonly CalendarEvent[];
  colorOf: ColorOf;
  selectedId: string | null;
  onSelect: (id: string) => void;
  onSlot: (slot: Slot) => void;
  now: Date;
  /** The events have arrived once: the grid may scroll to the morning. */
  loaded: boolean;
}

const DAY_MINUTES = 1440;
const GRID_HEIGHT = 24 * HOUR_HEIGHT;
// The least width a day keeps, and each column of its overlaps: a narrow window scrolls the week
// sideways rather than cutting titles to a few letters.
const MIN_DAY_WIDTH = 96;
const MIN_OVERLAP_COLUMN = 80;
const GUTTER_WIDTH = 56;

/** The width a day's column needs for its events to be read: more for a day of overlaps. */
export function dayMinWidth(placed: readonly PlacedEvent[]): number {
  const columns = placed.reduce((most, item) => Math.max(most, item.columns), 1);
  return Math.max(MIN_DAY_WIDTH, columns * MIN_OVERLAP_COLUMN);
}

/** The quarter hour nearest to a height on the grid, within the day. */
export function minutesAtHeight(y: number): number {
  const minutes = Math.round((y / HOUR_HEIGHT) * 60 / SLOT_STEP_MINUTES) * SLOT_STEP_MINUTES;
  return Math.min(DAY_MINUTES, Math.max(0, minutes));
}

/** A press and its release, in minutes, as the slot it stands for: a plain click sets an hour. */
export function slotOfTrace(from: number, to: number): { start: number; end: number } {
  const start = Math.min(from, to);
  const end = Math.abs(to - from) < SLOT_STEP_MINUTES ? start + 60 : Math.max(from, to);
  return { start, end: Math.min(DAY_MINUTES, end) };
}

function atMinutes(day: Date, minutes: number): Date {
  return new Date(day.getFullYear(), day.getMonth(), day.getDate(), 0, minutes);
}

/** Whole-day events covering the day: shown above the grid, never in it. */
function allDayOn(events: readonly CalendarEvent[], day: Date): CalendarEvent[] {
  const start = atMinutes(day, 0).getTime();
  const end = atMinutes(day, DAY_MINUTES).getTime();
  return events.filter((e) => e.allDay && Date.parse(e.start) < end && Date.parse(e.end) > start);
}

export function TimeGrid({ days, events, colorOf, selectedId, onSelect, onSlot, now, loaded }: TimeGridProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const scrolled = useRef(false);
  useEffect(() => {
    if (!loaded || scrolled.current) return;
    scrolled.current = true;
    const frame = requestAnimationFrame(() => {
      if (scrollRef.current) scrollRef.current.scrollTop = SCROLL_TO_HOUR * HOUR_HEIGHT;
    });
    return () => cancelAnimationFrame(frame);
  }, [loaded]);

  const todayKey = localDayKey(now);
  const hasAllDay = days.some((day) => allDayOn(events, day).length > 0);
  const placed = useMemo(() => days.map((day) => placeDayEvents(events, day)), [days, events]);
  const widths = placed.map(dayMinWidth);
  const totalWidth = GUTTER_WIDTH + widths.reduce((sum, w) => sum + w, 0);

  return (
    <div className="flex min-h-0 flex-1 flex-col overflow-x-auto overflow-y-hidden">
      <div className="flex min-h-0 flex-1 flex-col" style={{ minWidth: totalWidth }}>
        <div className="flex shrink-0 border-b border-line bg-surface">
          <div className="w-14 shrink-0" />
          {days.map((day, index) => {
            const isToday = localDayKey(day) === todayKey;
            return (
              <div key={day.getTime()} className="flex flex-1 flex-col border-l border-line" style={{ minWidth: widths[index] }}>
                <div aria-current={isToday ? "date" : undefined} className="flex items-center justify-center gap-1.5 py-2 text-xs text-ink-muted">
                  {/* Heard as the whole date; seen as the short weekday and the day's number. */}
                  <span className="sr-only">{dayLabel(day)}</span>
                  <span aria-hidden className="font-medium tracking-wide">
                    {weekdayShort(day)}
                  </span>
                  <span
                    aria-hidden
                    className={cn(
                      "flex size-7 items-center justify-center rounded-full text-base font-semibold",
                      isToday ? "bg-accent text-accent-ink" : "text-ink",
                    )}
                  >
                    {day.getDate()}
                  </span>
                </div>
                {hasAllDay && (
                  <div className="flex min-h-6 flex-col gap-0.5 px-1 pb-1">
                    {allDayOn(events, day).map((event) => (
                      <button
                        key={event.id}
                        type="button"
                        aria-label={eventLabel(event, false, day)}
                        onClick={() => onSelect(event.id)}
                        className={cn(
                          "truncate rounded-xs px-1.5 text-left text-xs leading-5",
                          event.status === "cancelled" && "line-through opacity-60",
                          selectedId === event.id && "ring-2 ring-focus",
                        )}
                        style={{ background: eventTint(colorOf(event.calendarId)), borderLeft: `3px solid ${colorOf(event.calendarId)}` }}
                      >
                        {event.title}
                      </button>
                    ))}
                  </div>
                )}
              </div>
            );
          })}
        </div>
        <div ref={scrollRef} className="min-h-0 flex-1 overflow-y-auto" data-testid="time-grid">
          <div className="relative flex" style={{ height: GRID_HEIGHT }}>
            <div className="relative w-14 shrink-0" aria-hidden>
              {Array.from({ length: 24 }, (_, hour) =>
                hour === 0 ? null : (
                  <span
                    key={hour}
                    className="absolute right-2 -translate-y-1/2 text-2xs text-ink-subtle tabular-nums"
                    style={{ top: hour * HOUR_HEIGHT }}
                  >
                    {`${String(hour).padStart(2, "0")}:00`}
                  </span>
                ),
              )}
            </div>
            {days.map((day, index) => (
              <DayColumn
                key={day.getTime()}
                day={day}
                placed={placed[index] ?? []}
                minWidth={widths[index] ?? MIN_DAY_WIDTH}
                colorOf={colorOf}
                selectedId={selectedId}
                onSelect={onSelect}
                onSlot={onSlot}
                now={localDayKey(day) === todayKey ? now : null}
              />
            ))}
          </div>
        </div>
      </div>
    </div>
  );
}

interface DayColumnProps {
  day: Date;
  placed: readonly PlacedEvent[];
  minWidth: number;
  colorOf: ColorOf;
  selectedId: string | null;
  onSelect: (id: string) => void;
  onSlot: (slot: Slot) => void;
  /** Set on today's column only. */
  now: Date | null;
}

function DayColumn({ day, placed, minWidth, colorOf, selectedId, onSelect, onSlot, now }: DayColumnProps) {
  const [trace, setTrace] = useState<{ from: number; to: number } | null>(null);
  const columnRef = useRef<HTMLDivElement>(null);

  const minutesOf = (event: ReactPointerEvent) => {
    const rect = columnRef.current?.getBoundingClientRect();
    return minutesAtHeight(event.clientY - (rect?.top ?? 0));
  };

  return (
    <div
      ref={columnRef}
      data-day={localDayKey(day)}
      role="group"
      aria-label={dayLabel(day)}
      className="relative flex-1 touch-none border-l border-line select-none"
      style={{
        minWidth,
        backgroundImage: `repeating-linear-gradient(to bottom, var(--norvel-line) 0 1px, transparent 1px ${HOUR_HEIGHT}px)`,
      }}
      onPointerDown={(event) => {
        if (event.button !== 0 || (event.target as Element).closest("[data-event]")) return;
        event.currentTarget.setPointerCapture?.(event.pointerId);
        const at = minutesOf(event);
        setTrace({ from: at, to: at });
      }}
      onPointerMove={(event) => {
        if (trace) setTrace({ from: trace.from, to: minutesOf(event) });
      }}
      onPointerUp={(event) => {
        if (!trace) return;
        setTrace(null);
        const rect = columnRef.current?.getBoundingClientRect();
        // Released over another day: nothing is drawn.
        if (rect && rect.width > 0 && (event.clientX < rect.left || event.clientX > rect.right)) return;
        const { start, end } = slotOfTrace(trace.from, minutesOf(event));
        onSlot({ start: atMinutes(day, start), end: atMinutes(day, end) });
      }}
      onPointerCancel={() => setTrace(null)}
    >
      {placed.map((item) => (
        <EventBlock
          key={item.event.id}
          item={item}
          color={colorOf(item.event.calendarId)}
          selected={selectedId === item.event.id}
          inConflict={placed.some((other) => other !== item && conflicts(other.event, item.event))}
          onSelect={onSelect}
        />
      ))}
      {trace && (
        <div
          aria-hidden
          className="pointer-events-none absolute inset-x-1 rounded-sm bg-accent/70"
          style={{
            top: (Math.min(trace.from, trace.to) / 60) * HOUR_HEIGHT,
            height: Math.max(4, (Math.abs(trace.to - trace.from) / 60) * HOUR_HEIGHT),
          }}
        />
      )}
      {now && (
        <div
          aria-hidden
          data-now-line=""
          className="pointer-events-none absolute inset-x-0 z-10 h-0.5 bg-danger-500"
          style={{ top: (wallMinutes(now) / 60) * HOUR_HEIGHT }}
        >
          <span className="absolute -top-1 -left-1 size-2.5 rounded-full bg-danger-500" />
        </div>
      )}
    </div>
  );
}

function EventBlock({
  item,
  color,
  selected,
  inConflict,
  onSelect,
}: {
  item: PlacedEvent;
  color: string;
  selected: boolean;
  inConflict: boolean;
  onSelect: (id: string) => void;
}) {
  const { event, startMinutes, endMinutes, column, columns } = item;
  const cancelled = event.status === "cancelled";
  return (
    <button
      type="button"
      data-event=""
      aria-label={eventLabel(event, inConflict)}
      aria-pressed={selected}
      onClick={() => onSelect(event.id)}
      className={cn(
        "absolute flex flex-col overflow-hidden rounded-sm px-1.5 py-0.5 text-left text-xs leading-tight text-ink",
        selected && "z-20 ring-2 ring-focus",
        cancelled && "opacity-60",
      )}
      style={{
        top: (startMinutes / 60) * HOUR_HEIGHT,
        height: ((endMinutes - startMinutes) / 60) * HOUR_HEIGHT - 2,
        left: `calc(${column} * (100% / ${columns}))`,
        width: `calc(100% / ${columns} - 3px)`,
        borderLeft: `3px solid ${color}`,
        background: eventTint(color),
      }}
    >
      <span className={cn("flex items-center gap-1 truncate font-medium", cancelled && "line-through")}>
        {inConflict && <Icon name="alertTriangle" size={11} className="shrink-0 text-warning-600" />}
        <span className="truncate">{event.title}</span>
      </span>
      <DrawnText text={formatTime(event.start)} className="truncate text-ink-muted tabular-nums" />
    </button>
  );
}
