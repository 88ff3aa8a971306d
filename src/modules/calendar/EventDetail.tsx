// The selected event beside the grid: when, where, who, the user's answer to an invitation, and
// moving it to another time.
import { useState, type FormEvent } from "react";
import type { Attendee, Calendar, CalendarEvent } from "@norvel/types";
import { OCCURRENCE_SEPARATOR, instantKey, type InviteResponse } from "@norvel/core";
import { Button, Icon, IconButton, Input, KeyValueList, cn, useToast, type IconName } from "@norvel/ui";
import { useGardeSaisie } from "../../app/garde-saisie";
import { usePlatform } from "../../app/platform";
import { messageOf, useCalendarMutations } from "../../app/queries";
import { formatEventRange, formatFullDate } from "../../lib/format";
import type { ColorOf } from "./colors";
import { addDays, dateInputValue, localInstant, startOfDay } from "./dates";
import { T } from "./texts";

interface EventDetailProps {
  event: CalendarEvent;
  calendar: Calendar | undefined;
  colorOf: ColorOf;
  /** The user's own addresses, lower-cased. */
  own: ReadonlySet<string>;
  onClose: () => void;
  className?: string;
}

const ANSWERS: readonly { status: InviteResponse; label: string }[] = [
  { status: "accepted", label: T.accept },
  { status: "tentative", label: T.tentative },
  { status: "declined", label: T.decline },
];

// Each answer its own sign and its own word: a screen reader hears the word, a glance tells
// « Peut-être » from no answer at all.
const STATUS_SHOWN: Readonly<Record<Attendee["status"], { icon: IconName; className: string; word: string }>> = {
  accepted: { icon: "checkCircle", className: "text-success-600", word: T.statusAccepted },
  declined: { icon: "x", className: "text-danger-600", word: T.statusDeclined },
  tentative: { icon: "help", className: "text-warning-600", word: T.statusTentative },
  needs_action: { icon: "clock", className: "text-ink-subtle", word: T.statusNone },
};

/** The user's own entry among the participants, if invited: by an address the server knows them by, or the account's. */
export function ownAttendee(event: CalendarEvent, own: ReadonlySet<string>): Attendee | undefined {
  return event.attendees.find((a) => a.self === true) ?? event.attendees.find((a) => own.has(a.email.trim().toLowerCase()));
}

export function EventDetail({ event, calendar, colorOf, own, onClose, className }: EventDetailProps) {
  const platform = usePlatform();
  const toast = useToast();
  const { respond } = useCalendarMutations();
  const [moving, setMoving] = useState(false);
  const mine = ownAttendee(event, own);
  const invited = mine !== undefined && !mine.organizer;
  // A cancelled meeting takes no answer: the server would send none.
  const answerable = invited && event.status !== "cancelled";
  // Moving a meeting belongs to its organiser; an invitation is answered, not moved.
  const movable = calendar?.writable === true && !invited && event.status !== "cancelled";

  const join = (url: string) => {
    platform.shell.openExternal(url).catch(() => toast.error(T.joinRefused, T.joinRefusedHint));
  };

  const answer = (status: InviteResponse, label: string) => {
    // The answer already given: nothing would go to the organizer, so nothing is asked of the server.
    if (mine?.status === status) return toast.info(T.answerAlreadyGiven(label), T.answerAlreadyGivenHint);
    respond.mutate(
      { id: event.id, status },
      {
        onSuccess: (answer) => {
          if (answer.organizerTold) toast.success(T.answerSent, event.title);
          else if (answer.silence === "same-answer") toast.info(T.answerAlreadyGiven(label), T.answerAlreadyGivenHint);
          else toast.success(T.answerKept, answer.silence === "own-client" ? T.answerKeptOwnHint : T.answerKeptHint);
        },
        onError: (failure) => toast.error(T.answerFailed, messageOf(failure)),
      },
    );
  };

  return (
    <aside
      aria-label={event.title}
      className={cn("flex h-full w-[340px] shrink-0 flex-col overflow-y-auto border-l border-line bg-surface", className)}
    >
      <header className="flex items-start gap-2 px-4 pt-4 pb-3">
        <span aria-hidden className="mt-1.5 size-3 shrink-0 rounded-full" style={{ background: colorOf(event.calendarId) }} />
        <h2 className="min-w-0 flex-1 text-lg leading-snug font-semibold break-words">
          {event.title}
          {event.status === "cancelled" && <span className="ml-2 text-sm font-normal text-danger-600">{T.cancelled}</span>}
        </h2>
        <IconButton label={T.closeDetail} icon={<Icon name="x" size={16} />} size="sm" onClick={onClose} />
      </header>
      <div className="flex flex-col gap-4 px-4 pb-4">
        <KeyValueList
          labelWidth={72}
          items={[
            { label: T.date, value: formatFullDate(event.start) },
            { label: T.time, value: formatEventRange(event.start, event.end, event.allDay) },
            { label: T.place, value: event.location ?? "", hideWhenEmpty: true },
            { label: T.calendar, value: calendar?.name ?? "", hideWhenEmpty: true },
          ]}
        />
        {event.description && <p className="text-base whitespace-pre-line">{event.description}</p>}
        {event.attendees.length > 0 && (
          <section aria-label={T.participants} className="flex flex-col gap-1.5">
            <h3 className="text-2xs font-semibold tracking-wider text-ink-subtle uppercase">{T.participants}</h3>
            <ul className="flex flex-col gap-1">
              {event.attendees.map((attendee) => {
                const shown = STATUS_SHOWN[attendee.status];
                const who = attendee.name || attendee.email;
                return (
                  <li key={attendee.email} className="flex items-center gap-2 text-base">
                    <Icon name={shown.icon} size={15} className={cn("shrink-0", shown.className)} />
                    <span className="min-w-0 truncate" title={who === attendee.email ? undefined : attendee.email}>
                      {who}
                    </span>
                    {/* Commas read between the name, the role and the answer, never seen. */}
                    {attendee.organizer && (
                      <span className="shrink-0 text-xs text-ink-muted">
                        <span className="sr-only">, </span>
                        {T.organizer}
                      </span>
                    )}
                    <span className="sr-only">, </span>
                    <span className="ml-auto shrink-0 text-xs text-ink-muted">{shown.word}</span>
                  </li>
                );
              })}
            </ul>
          </section>
        )}
        {answerable && (
          <div role="group" aria-label={T.yourAnswer} className="flex flex-col gap-1.5">
            <h3 className="text-2xs font-semibold tracking-wider text-ink-subtle uppercase">{T.yourAnswer}</h3>
            <div className="flex flex-wrap gap-1.5">
              {ANSWERS.map(({ status, label }) => (
                <Button
                  key={status}
                  size="sm"
                  variant={mine.status === status ? "primary" : "secondary"}
                  aria-pressed={mine.status === status}
                  loading={respond.isPending && respond.variables?.status === status}
                  // Not disabled while the answer goes out: the focus would fall to the page.
                  disabled={false}
                  aria-disabled={respond.isPending || undefined}
                  onClick={() => {
                    if (!respond.isPending) answer(status, label);
                  }}
                >
                  {label}
                </Button>
              ))}
            </div>
          </div>
        )}
        {event.meetingUrl && (
          <Button variant="primary" iconLeft={<Icon name="externalLink" size={15} />} onClick={() => join(event.meetingUrl!)}>
            {T.join}
          </Button>
        )}
        {movable &&
          (moving ? (
            <MoveForm event={event} onDone={() => setMoving(false)} />
          ) : (
            <Button variant="secondary" iconLeft={<Icon name="move" size={15} />} onClick={() => setMoving(true)} className="self-start">
              {T.move}
            </Button>
          ))}
      </div>
    </aside>
  );
}

function timeOf(iso: string): string {
  const d = new Date(iso);
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
}

/**
 * What a move acts on: one occurrence of a series, never the whole series behind the user's back
 * (the first occurrence carries the series' own id, so it is named by its instant: another
 * occurrence may fall on the same day).
 */
export function movedId(event: CalendarEvent): string {
  if (!event.recurrenceRule || event.id.includes(OCCURRENCE_SEPARATOR)) return event.id;
  return `${event.id}${OCCURRENCE_SEPARATOR}${instantKey(Date.parse(event.start))}`;
}

function MoveForm({ event, onDone }: { event: CalendarEvent; onDone: () => void }) {
  const { update } = useCalendarMutations();
  const toast = useToast();
  const [date, setDate] = useState(dateInputValue(new Date(event.start)));
  const [start, setStart] = useState(timeOf(event.start));
  const [end, setEnd] = useState(timeOf(event.end));
  const [error, setError] = useState<string | null>(null);
  const garde = useGardeSaisie(
    date !== dateInputValue(new Date(event.start)) || start !== timeOf(event.start) || end !== timeOf(event.end),
    onDone,
    { titre: T.dropMoveTitle, message: T.dropMove },
  );

  const submit = (e: FormEvent) => {
    e.preventDefault();
    let from: Date | null;
    let to: Date | null;
    if (event.allDay) {
      from = localInstant(date, "00:00");
      // A whole day keeps its number of days.
      const days = Math.max(1, Math.round((Date.parse(event.end) - Date.parse(event.start)) / 86_400_000));
      to = from ? startOfDay(addDays(from, days)) : null;
    } else {
      from = localInstant(date, start);
      to = localInstant(date, end);
    }
    if (!from || !to) return setError(T.unreadable);
    if (to.getTime() <= from.getTime()) return setError(T.endBeforeStart);
    setError(null);
    update.mutate(
      { id: movedId(event), input: { start: from.toISOString(), end: to.toISOString() } },
      {
        onSuccess: () => {
          toast.success(T.moved, event.title);
          onDone();
        },
        onError: (failure) => setError(messageOf(failure)),
      },
    );
  };

  return (
    <form aria-label={T.moveTitle} onSubmit={submit} noValidate className="flex flex-col gap-2 rounded-lg border border-line p-3">
      <h3 className="text-sm font-semibold">{T.moveTitle}</h3>
      {event.recurrenceRule && <p className="text-xs text-ink-muted">{T.moveOneOccurrence}</p>}
      <Input type="date" aria-label={T.fieldDate} value={date} onChange={(e) => setDate(e.target.value)} />
      {!event.allDay && (
        <div className="grid grid-cols-2 gap-2">
          <Input type="time" aria-label={T.fieldStart} value={start} onChange={(e) => setStart(e.target.value)} />
          <Input type="time" aria-label={T.fieldEnd} value={end} onChange={(e) => setEnd(e.target.value)} />
        </div>
      )}
      {error !== null && (
        <p role="alert" className="text-sm text-danger-600">
          {error}
        </p>
      )}
      <div className="flex justify-end gap-2">
        <Button variant="subtle" size="sm" onClick={garde.fermer}>
          {T.cancel}
        </Button>
        <Button variant="primary" size="sm" type="submit" loading={update.isPending}>
          {T.save}
        </Button>
      </div>
      {garde.question}
    </form>
  );
}
