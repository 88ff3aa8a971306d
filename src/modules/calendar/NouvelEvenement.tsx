// The new-event dialog: a title, a calendar, a day and hours (or the whole day), a place, a
// repetition and invitees, with the free slots common to the invitees at hand.
import { useRef, useState } from "react";
import type { Calendar } from "@norvel/types";
import type { FreeSlotQuery } from "@norvel/core";
import { Button, Checkbox, Field, Input, Select, Spinner, useToast } from "@norvel/ui";
import { messageOf, useCalendarMutations, useFreeSlots } from "../../app/queries";
import { formatDay, formatTime } from "../../lib/format";
import { FormDialog } from "../form-dialog";
import { addDays, dateInputValue, localInstant, startOfDay } from "./dates";
import { REPETITIONS, T, type Repetition } from "./texts";
import type { Slot } from "./week/TimeGrid";

export interface NouvelEvenementProps {
  open: boolean;
  onClose: () => void;
  agendas: readonly Calendar[];
  /** The day shown by the screen. */
  jour: Date;
  creneau: Slot | null;
}

const SHOWN_SLOTS = 6;
const SLOT_SEARCH_DAYS = 7;
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/u;

function timeValue(date: Date): string {
  return `${String(date.getHours()).padStart(2, "0")}:${String(date.getMinutes()).padStart(2, "0")}`;
}

/** "HH:MM" plus whole hours, around the clock. */
function plusHours(time: string, hours: number): string {
  const [h, m] = time.split(":").map(Number);
  if (h === undefined || m === undefined || Number.isNaN(h) || Number.isNaN(m)) return time;
  return `${String((h + hours + 24) % 24).padStart(2, "0")}:${String(m).padStart(2, "0")}`;
}

/** "HH:MM" as an end of the day's hours: midnight closes the day rather than opening it. */
function endOfDayValue(time: string): string {
  return time === "00:00" ? "24:00" : time;
}

/** Addresses typed apart by commas, semicolons or blanks. */
export function parseInvitees(text: string): { emails: string[]; invalid: string | null } {
  const emails = text.split(/[\s,;]+/u).filter((part) => part !== "");
  return { emails, invalid: emails.find((email) => !EMAIL.test(email)) ?? null };
}

export function NouvelEvenement(props: NouvelEvenementProps) {
  // The calendar chosen last time, offered again while it is still writable.
  const lastCalendar = useRef<string | null>(null);
  if (!props.open) return null;
  return <OpenForm {...props} lastCalendar={lastCalendar} />;
}

interface FormState {
  title: string;
  calendarId: string;
  date: string;
  start: string;
  end: string;
  allDay: boolean;
  place: string;
  repetition: Repetition;
  invitees: string;
}

function initialState(writable: readonly Calendar[], jour: Date, creneau: Slot | null, last: string | null): FormState {
  let start: string;
  let end: string;
  if (creneau) {
    start = timeValue(creneau.start);
    end = timeValue(creneau.end);
  } else {
    start = `${String((new Date().getHours() + 1) % 24).padStart(2, "0")}:00`;
    end = plusHours(start, 1);
  }
  // After 23:00 the next whole hour is tomorrow's midnight, not this morning's.
  const day = !creneau && start === "00:00" && dateInputValue(jour) === dateInputValue(new Date()) ? addDays(jour, 1) : jour;
  const kept = writable.find((c) => c.id === last);
  return {
    title: "",
    calendarId: kept?.id ?? writable[0]?.id ?? "",
    date: dateInputValue(creneau ? creneau.start : day),
    start,
    end,
    allDay: false,
    place: "",
    repetition: "none",
    invitees: "",
  };
}

function OpenForm({
  onClose,
  agendas,
  jour,
  creneau,
  lastCalendar,
}: NouvelEvenementProps & { lastCalendar: { current: string | null } }) {
  const writable = agendas.filter((c) => c.writable);
  const [form, setForm] = useState<FormState>(() => initialState(writable, jour, creneau, lastCalendar.current));
  const [error, setError] = useState<string | null>(null);
  const [slotQuery, setSlotQuery] = useState<FreeSlotQuery | null>(null);
  const titleRef = useRef<HTMLInputElement>(null);
  const { create } = useCalendarMutations();
  const slots = useFreeSlots(slotQuery);
  const toast = useToast();

  const set = <K extends keyof FormState>(key: K, value: FormState[K]) => setForm((f) => ({ ...f, [key]: value }));

  const changeStart = (start: string) =>
    // Compared as times of day: an end not after the new start follows it by an hour.
    setForm((f) => ({ ...f, start, end: endOfDayValue(f.end) <= start ? plusHours(start, 1) : f.end }));

  const bounds = (): { start: Date; end: Date } | string => {
    if (form.allDay) {
      const day = localInstant(form.date, "00:00");
      if (!day) return T.unreadable;
      return { start: day, end: startOfDay(addDays(day, 1)) };
    }
    const start = localInstant(form.date, form.start);
    const sameDay = localInstant(form.date, form.end);
    // An end at 00:00 is the midnight that closes the day.
    const end = sameDay && form.end === "00:00" && form.start !== "00:00" ? startOfDay(addDays(sameDay, 1)) : sameDay;
    if (!start || !end) return T.unreadable;
    if (end.getTime() <= start.getTime()) return T.endBeforeStart;
    return { start, end };
  };

  const submit = () => {
    const title = form.title.trim();
    if (title === "") return setError(T.blankTitle);
    const calendar = writable.find((c) => c.id === form.calendarId);
    if (!calendar) return setError(T.noCalendar);
    const span = bounds();
    if (typeof span === "string") return setError(span);
    const invitees = parseInvitees(form.invitees);
    if (invitees.invalid !== null) return setError(T.badInvitee(invitees.invalid));
    const rule = REPETITIONS.find((r) => r.value === form.repetition)?.rule ?? null;
    setError(null);
    lastCalendar.current = calendar.id;
    create.mutate(
      {
        calendarId: calendar.id,
        title,
        start: span.start.toISOString(),
        end: span.end.toISOString(),
        allDay: form.allDay,
        ...(form.place.trim() !== "" ? { location: form.place.trim() } : {}),
        ...(rule ? { recurrenceRule: rule } : {}),
        ...(invitees.emails.length > 0 ? { attendeeEmails: invitees.emails } : {}),
      },
      {
        onSuccess: () => {
          toast.success(T.created, title);
          onClose();
        },
        onError: (failure) => setError(messageOf(failure)),
      },
    );
  };

  const findSlots = () => {
    const invitees = parseInvitees(form.invitees);
    if (invitees.invalid !== null) return setError(T.badInvitee(invitees.invalid));
    const day = localInstant(form.date, "00:00");
    if (!day) return setError(T.unreadable);
    const span = bounds();
    const duration = typeof span === "string" || form.allDay ? 60 : Math.round((span.end.getTime() - span.start.getTime()) / 60_000);
    const from = new Date(Math.max(day.getTime(), Date.now()));
    setError(null);
    setSlotQuery({
      from: from.toISOString(),
      to: startOfDay(addDays(day, SLOT_SEARCH_DAYS)).toISOString(),
      durationMinutes: duration,
      attendeeEmails: invitees.emails,
      workingHoursOnly: true,
    });
  };

  const takeSlot = (start: string, end: string) => {
    const s = new Date(start);
    setForm((f) => ({ ...f, date: dateInputValue(s), start: timeValue(s), end: timeValue(new Date(end)), allDay: false }));
  };

  const none = writable.length === 0;
  return (
    <FormDialog
      title={T.dialogTitle}
      values={form}
      onClose={onClose}
      onSubmit={submit}
      submitLabel={T.add}
      pending={create.isPending}
      disabled={none}
      error={error}
      initialFocusRef={titleRef}
      enterSubmits
      replacement={none ? <p className="text-base text-ink-muted">{T.noWritable}</p> : undefined}
    >
      <Field label={T.fieldTitle} required>
        {(control) => (
          <Input
            {...control}
            ref={titleRef}
            value={form.title}
            placeholder={T.titlePlaceholder}
            onChange={(e) => set("title", e.target.value)}
          />
        )}
      </Field>
      <Field label={T.fieldCalendar}>
        {(control) => (
          <Select
            {...control}
            value={form.calendarId}
            options={writable.map((c) => ({ value: c.id, label: c.name }))}
            onChange={(e) => set("calendarId", e.target.value)}
          />
        )}
      </Field>
      <Field label={T.fieldDate}>
        {(control) => <Input {...control} type="date" value={form.date} onChange={(e) => set("date", e.target.value)} />}
      </Field>
      {!form.allDay && (
        <div className="grid grid-cols-2 gap-3">
          <Field label={T.fieldStart}>
            {(control) => <Input {...control} type="time" value={form.start} onChange={(e) => changeStart(e.target.value)} />}
          </Field>
          <Field label={T.fieldEnd}>
            {(control) => <Input {...control} type="time" value={form.end} onChange={(e) => set("end", e.target.value)} />}
          </Field>
        </div>
      )}
      <Checkbox label={T.allDay} checked={form.allDay} onChange={(e) => set("allDay", e.target.checked)} />
      <Field label={T.fieldPlace} description={T.optional}>
        {(control) => (
          <Input
            {...control}
            value={form.place}
            placeholder={T.placePlaceholder}
            onChange={(e) => set("place", e.target.value)}
          />
        )}
      </Field>
      <Field label={T.fieldRepeat}>
        {(control) => (
          <Select
            {...control}
            value={form.repetition}
            options={REPETITIONS.map((r) => ({ value: r.value, label: r.label }))}
            onChange={(e) => set("repetition", e.target.value as Repetition)}
          />
        )}
      </Field>
      <Field label={T.fieldInvitees} description={T.inviteesHint}>
        {(control) => (
          <Input
            {...control}
            type="text"
            inputMode="email"
            autoComplete="off"
            value={form.invitees}
            onChange={(e) => set("invitees", e.target.value)}
          />
        )}
      </Field>
      <div className="flex flex-col gap-2">
        <Button variant="secondary" size="sm" onClick={findSlots} className="self-start" loading={slots.isFetching}>
          {T.findSlots}
        </Button>
        {slotQuery && <SlotChoices slots={slots} onTake={takeSlot} />}
      </div>
    </FormDialog>
  );
}

function SlotChoices({
  slots,
  onTake,
}: {
  slots: ReturnType<typeof useFreeSlots>;
  onTake: (start: string, end: string) => void;
}) {
  if (slots.isPending) return <Spinner size="sm" label={T.slotsTitle} />;
  if (slots.isError)
    return (
      <p role="alert" className="text-sm text-danger-600">
        {`${T.slotsFailed} ${messageOf(slots.error)}`}
      </p>
    );
  const found = slots.data.slice(0, SHOWN_SLOTS);
  if (found.length === 0) return <p className="text-sm text-ink-muted">{T.noSlots}</p>;
  return (
    <div role="group" aria-label={T.slotsTitle} className="flex flex-wrap gap-1.5">
      {found.map((slot) => (
        <Button key={slot.start} variant="ghost" size="sm" onClick={() => onTake(slot.start, slot.end)}>
          {`${formatDay(slot.start)}, ${formatTime(slot.start)} – ${formatTime(slot.end)}`}
        </Button>
      ))}
    </div>
  );
}
