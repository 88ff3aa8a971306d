// The calendar screen: the day, week, month and agenda views over the calendars the user shows,
// the selected event beside them, and the new-event dialog.
import { useEffect, useMemo, useState } from "react";
import type { CalendarEvent, CalendarViewMode } from "@norvel/types";
import { DEMO_SCENARIO } from "@norvel/core";
import {
  Button,
  Checkbox,
  ErrorState,
  Icon,
  IconButton,
  LoadingState,
  SegmentedControl,
  useMediaQuery,
} from "@norvel/ui";
import { usePublishAiContext } from "../../app/ai-context";
import { useCurrentIdentity } from "../../app/current-user";
import { useIntention } from "../../app/intentions";
import { useNavigation } from "../../app/navigation";
import { messageOf, useCalendars, useEvents } from "../../app/queries";
import { useServices } from "../../app/services";
import { formatEventRange, formatFullDate } from "../../lib/format";
import { AgendaView } from "./AgendaView";
import { colorLookup } from "./colors";
import { moveAnchor, monthTitle, rangeFor, weekTitle } from "./dates";
import { EventDetail } from "./EventDetail";
import { MonthView } from "./MonthView";
import { NouvelEvenement } from "./NouvelEvenement";
import { T, VIEW_LABELS } from "./texts";
import { TimeGrid, type Slot } from "./week/TimeGrid";
import { weekDays } from "./week/placement";

const MODES: readonly CalendarViewMode[] = ["day", "week", "month", "agenda"];
const LARGE = "(min-width: 768px)";
const EXTRA_LARGE = "(min-width: 1280px)";

/** The current time, moved on every minute (the red line, today's disc). */
function useNow(): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), 60_000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

function titleOf(mode: CalendarViewMode, anchor: Date): string {
  if (mode === "day") return formatFullDate(anchor);
  if (mode === "month") return monthTitle(anchor);
  return weekTitle(anchor);
}

function excerptOf(event: CalendarEvent): string {
  return [formatFullDate(event.start), formatEventRange(event.start, event.end, event.allDay), event.location, event.description]
    .filter((part) => part !== undefined && part !== "")
    .join("\n");
}

export function CalendarModule() {
  const target = useNavigation((s) => s.current);
  const [mode, setMode] = useState<CalendarViewMode>("week");
  const { isDemo } = useServices();
  // The demonstration's events lie around its fixed day: open on that week, whatever today is.
  const [anchor, setAnchor] = useState(() => (isDemo ? new Date(DEMO_SCENARIO.referenceInstant) : new Date()));
  const [selectedId, setSelectedId] = useState<string | null>(() =>
    target.module === "calendar" ? (target.entityId ?? null) : null,
  );
  const [hidden, setHidden] = useState<ReadonlySet<string>>(() => new Set());
  const [dialogOpen, setDialogOpen] = useState(false);
  const [slot, setSlot] = useState<Slot | null>(null);
  const now = useNow();
  const large = useMediaQuery(LARGE);
  const extraLarge = useMediaQuery(EXTRA_LARGE);
  const identity = useCurrentIdentity();

  useIntention("calendar.new", () => {
    setSlot(null);
    setDialogOpen(true);
  });

  const calendars = useCalendars();
  const range = useMemo(() => rangeFor(mode, anchor), [mode, anchor]);
  const events = useEvents(range);
  const days = useMemo(() => (mode === "day" ? [anchor] : weekDays(anchor)), [mode, anchor]);
  const colorOf = useMemo(() => colorLookup(calendars.data), [calendars.data]);
  const shown = useMemo(() => (events.data ?? []).filter((e) => !hidden.has(e.calendarId)), [events.data, hidden]);
  const selected = shown.find((e) => e.id === selectedId) ?? null;
  const own = useMemo(
    () => new Set([identity.email, identity.user?.id ?? ""].map((a) => a.trim().toLowerCase()).filter((a) => a !== "")),
    [identity.email, identity.user?.id],
  );

  usePublishAiContext(selected ? [{ kind: "event", id: selected.id, label: selected.title, excerpt: excerptOf(selected) }] : []);

  const openDialog = (drawn: Slot | null) => {
    setSlot(drawn);
    setDialogOpen(true);
  };

  const toggleCalendar = (id: string) =>
    setHidden((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const failure = events.isError ? events.error : calendars.isError ? calendars.error : null;
  const retry = () => {
    void calendars.refetch();
    void events.refetch();
  };

  let body;
  if (failure) {
    body = <ErrorState title={T.errorTitle} message={messageOf(failure)} onRetry={retry} />;
  } else if (events.isPending) {
    body = <LoadingState variant="page" label={T.loadingEvents} />;
  } else if (mode === "month") {
    body = <MonthView anchor={anchor} events={shown} colorOf={colorOf} selectedId={selectedId} onSelect={setSelectedId} now={now} />;
  } else if (mode === "agenda") {
    body = (
      <AgendaView events={shown} colorOf={colorOf} selectedId={selectedId} onSelect={setSelectedId} onNew={() => openDialog(null)} />
    );
  } else {
    body = (
      <TimeGrid
        key={mode}
        days={days}
        events={shown}
        colorOf={colorOf}
        selectedId={selectedId}
        onSelect={setSelectedId}
        onSlot={openDialog}
        now={now}
        loaded={events.isSuccess}
      />
    );
  }

  return (
    <div className="relative flex h-full min-h-0 flex-1">
      {large && (
        <nav aria-label={T.myCalendars} className="flex w-[200px] shrink-0 flex-col gap-4 border-r border-line bg-surface px-3 py-4">
          <div className="flex flex-col gap-1.5">
            <h2 className="px-1 text-2xs font-semibold tracking-wider text-ink-subtle uppercase">{T.myCalendars}</h2>
            {(calendars.data ?? []).map((calendar) => (
              <label key={calendar.id} className="flex min-w-0 cursor-pointer items-center gap-2 rounded-sm px-1 py-0.5 hover:bg-surface-hover">
                <Checkbox size="sm" aria-label={T.show(calendar.name)} checked={!hidden.has(calendar.id)} onChange={() => toggleCalendar(calendar.id)} />
                <span aria-hidden className="size-2.5 shrink-0 rounded-full" style={{ background: calendar.color }} />
                <span className="truncate text-sm">{calendar.name}</span>
              </label>
            ))}
          </div>
        </nav>
      )}
      <div className="flex min-w-0 flex-1 flex-col">
        {/* With the detail panel open the view switcher goes under the title rather than cutting it. */}
        <header className="flex min-h-14 shrink-0 flex-wrap items-center gap-x-2 gap-y-1.5 border-b border-line bg-surface px-4 py-2.5">
          <Button variant="secondary" size="sm" onClick={() => setAnchor(new Date())}>
            {T.today}
          </Button>
          <IconButton
            label={T.previous}
            icon={<Icon name="chevronLeft" size={16} />}
            size="sm"
            onClick={() => setAnchor((a) => moveAnchor(mode, a, -1))}
          />
          <IconButton
            label={T.next}
            icon={<Icon name="chevronRight" size={16} />}
            size="sm"
            onClick={() => setAnchor((a) => moveAnchor(mode, a, 1))}
          />
          <h1 className="min-w-0 flex-auto truncate text-lg font-semibold">{titleOf(mode, anchor)}</h1>
          {/* The screen's main action right after its title, before the grid and its events in the
              order of Tab, as the other screens have theirs. */}
          {large ? (
            <Button variant="primary" size="sm" iconLeft={<Icon name="plus" size={15} />} onClick={() => openDialog(null)}>
              {T.newEvent}
            </Button>
          ) : (
            <IconButton label={T.newEvent} icon={<Icon name="plus" size={16} />} size="sm" onClick={() => openDialog(null)} />
          )}
          <SegmentedControl
            label={T.views}
            size="sm"
            className="ml-auto shrink-0"
            value={mode}
            onValueChange={(value) => setMode(value as CalendarViewMode)}
            options={MODES.map((m) => ({ value: m, label: VIEW_LABELS[m] }))}
          />
        </header>
        <div className="flex min-h-0 flex-1 flex-col">{body}</div>
      </div>
      {selected && (
        <EventDetail
          // Without room beside the view, the details open over it.
          className={extraLarge ? undefined : "absolute inset-y-0 right-0 z-20 max-w-full shadow-lg"}
          event={selected}
          calendar={calendars.data?.find((c) => c.id === selected.calendarId)}
          colorOf={colorOf}
          own={own}
          onClose={() => setSelectedId(null)}
        />
      )}
      <NouvelEvenement
        open={dialogOpen}
        onClose={() => setDialogOpen(false)}
        agendas={calendars.data ?? []}
        jour={anchor}
        creneau={slot}
      />
    </div>
  );
}
