// The week as a list, one group per local day.
import { useMemo } from "react";
import type { CalendarEvent } from "@norvel/types";
import { cn, EmptyState } from "@norvel/ui";
import { formatEventRange, formatFullDate } from "../../lib/format";
import { agendaDays } from "./agenda";
import { DrawnText } from "./DrawnText";
import { eventLabel } from "./event-label";
import type { ColorOf } from "./colors";
import { T } from "./texts";

interface AgendaViewProps {
  events: readonly CalendarEvent[];
  colorOf: ColorOf;
  selectedId: string | null;
  onSelect: (id: string) => void;
  onNew: () => void;
}

export function AgendaView({ events, colorOf, selectedId, onSelect, onNew }: AgendaViewProps) {
  const days = useMemo(() => agendaDays(events), [events]);
  if (days.length === 0) {
    return (
      <EmptyState
        icon="calendar"
        title={T.noEventsAgenda}
        description={T.noEventsAgendaHint}
        action={{ label: T.newEvent, onClick: onNew, icon: "plus" }}
      />
    );
  }
  return (
    <div className="min-h-0 flex-1 overflow-y-auto px-5 py-4">
      {days.map((day) => (
        <section key={day.key} aria-label={formatFullDate(day.events[0]!.start)} className="mb-5">
          <h2 className="mb-1.5 text-sm font-semibold text-ink-muted">{formatFullDate(day.events[0]!.start)}</h2>
          <ul className="flex flex-col rounded-lg border border-line bg-surface">
            {day.events.map((event) => (
              <li key={event.id} className="border-b border-line last:border-b-0">
                <button
                  type="button"
                  aria-label={eventLabel(event)}
                  aria-pressed={selectedId === event.id}
                  onClick={() => onSelect(event.id)}
                  className={cn(
                    "flex w-full items-center gap-3 px-3 py-2 text-left hover:bg-surface-hover",
                    selectedId === event.id && "bg-surface-selected",
                  )}
                >
                  <DrawnText
                    text={formatEventRange(event.start, event.end, event.allDay)}
                    className="w-[110px] shrink-0 text-sm text-ink-muted tabular-nums"
                  />
                  <span aria-hidden className="h-8 w-1 shrink-0 rounded-full" style={{ background: colorOf(event.calendarId) }} />
                  <span className="flex min-w-0 flex-col">
                    <span className={cn("truncate text-base font-medium", event.status === "cancelled" && "line-through opacity-60")}>
                      {event.title}
                    </span>
                    {event.location && <DrawnText text={event.location} className="truncate text-sm text-ink-muted" />}
                  </span>
                </button>
              </li>
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}
