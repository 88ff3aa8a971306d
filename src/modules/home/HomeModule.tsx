// The first screen of every session: the day's events and tasks, unread mail and recent files, in
// one centred column. Every figure comes from the listings; a block whose query fails shows its
// empty form and leaves the others alone.
import { useId, useMemo, useState, type ReactNode } from "react";
import type { AiContextEntity, CalendarEvent, CloudNode, FileKind, MailThread, ModuleId, NavigationTarget, Task } from "@norvel/types";
import { Avatar, Button, cn, Icon, iconForFileKind, Skeleton, StatusDot, useToast } from "@norvel/ui";
import { usePublishAiContext } from "../../app/ai-context";
import { askAi } from "../../app/ask-ai";
import { useCurrentIdentity } from "../../app/current-user";
import { poserIntention, type Intention } from "../../app/intentions";
import { useNavigation } from "../../app/navigation";
import {
  messageOf,
  useCalendars,
  useCloudList,
  useEvents,
  useMailFolders,
  useMailThreads,
  useRecentActivity,
  useTaskMutations,
  useTasks,
} from "../../app/queries";
import { useReferenceTimes } from "../../app/reference-times";
import { formatListDate, formatRelative, formatTime } from "../../lib/format";
import { colorLookup, type ColorOf } from "../calendar/colors";
import { eventRange, hasEnded, nextEvents, overdueTasks, tasksOfTheDay, todaysEvents } from "./day";
import { resumeJournee, salutation } from "./greeting";
import { T } from "./texts";

// Every family but folders: a search by family makes the cloud service walk the whole tree.
const FILE_KINDS: readonly FileKind[] = ["document", "spreadsheet", "presentation", "pdf", "image", "video", "audio", "archive", "code", "text", "other"];
const TASK_ROWS = 7;

const go = (target: NavigationTarget) => useNavigation.getState().navigate(target);
function intendAndGo(intention: Intention, module: ModuleId): void {
  poserIntention(intention);
  go({ module });
}

const DATE_LINE = new Intl.DateTimeFormat("fr-FR", { weekday: "long", day: "numeric", month: "long" });
function dateLine(now: Date): string {
  const text = DATE_LINE.format(now);
  return text.charAt(0).toLocaleUpperCase("fr-FR") + text.slice(1);
}

export function HomeModule() {
  const times = useReferenceTimes();
  const { now, startOfToday } = times;
  const identity = useCurrentIdentity();
  // Keyed by the day: the range moves at midnight, not at every refresh of "now".
  const day = startOfToday.getTime();
  const range = useMemo(() => eventRange(new Date(day)), [day]);
  const calendars = useCalendars();
  const events = useEvents(range);
  const tasks = useTasks({ status: "open", limit: 100 });
  const unread = useMailThreads({ unreadOnly: true, limit: 5 });
  const folders = useMailFolders();
  const files = useCloudList({ kinds: FILE_KINDS, sort: "modified", direction: "desc", limit: 20 });
  const activity = useRecentActivity(6);

  const eventItems = events.isError ? [] : (events.data ?? []);
  const taskItems = tasks.isError ? [] : (tasks.data?.items ?? []);
  const today = todaysEvents(eventItems, times);
  const later = nextEvents(eventItems, times);
  const overdue = overdueTasks(taskItems, times);
  const dueToday = tasksOfTheDay(taskItems, times);
  const threads = unread.isError ? [] : (unread.data?.items ?? []);
  // Messages, as the summary says and as Mail counts them beside its inbox: a conversation of three
  // unread replies is three. The unread conversations' count only while the folders are unknown.
  const inbox = folders.data?.find((f) => f.kind === "inbox");
  const unreadCount = inbox ? inbox.unreadCount : unread.isError ? 0 : (unread.data?.total ?? unread.data?.items.length ?? 0);
  const summary = resumeJournee({ rendezVous: today.length, taches: overdue.length + dueToday.length, nonLus: unreadCount });

  const lines = [
    summary,
    ...today.map((e) => `${e.allDay ? T.allDay : formatTime(e.start)} — ${e.title}${e.location ? ` (${e.location})` : ""}`),
    ...[...overdue, ...dueToday].map((t) => T.aiTask(t.title)),
  ];
  // Published again only when its text changes.
  const entities: AiContextEntity[] = [{ kind: "selection", id: "home-today", label: T.aiEntity, excerpt: lines.join("\n") }];
  usePublishAiContext(entities);

  const colorOf = colorLookup(calendars.data);
  const dayLoading = events.isPending || tasks.isPending;
  const greeting = identity.firstName ? `${salutation(now)} ${identity.firstName}` : salutation(now);

  return (
    <div className="min-h-0 flex-1 overflow-y-auto">
      {/* Two columns by the room this screen has, not the window's: the assistant's panel takes
          its share of a window that is wide enough otherwise. */}
      <div className="@container mx-auto flex w-full max-w-[1080px] flex-col gap-8 px-8 py-10">
        <header className="flex flex-col gap-1.5">
          <h1 className="text-2xl font-semibold tracking-tight">{greeting}</h1>
          {dayLoading ? (
            <div role="status" aria-busy="true">
              <span className="sr-only">{T.loadingDay}</span>
              <Skeleton shape="text" className="w-80" />
            </div>
          ) : (
            <p className="text-base text-ink-muted">{`${dateLine(now)} — ${summary}`}</p>
          )}
        </header>

        <div role="group" aria-label={T.actions} className="flex flex-wrap gap-2">
          <Button variant="secondary" iconLeft={<Icon name="mail" size={15} />} onClick={() => intendAndGo({ type: "mail.compose" }, "mail")}>
            {T.newMail}
          </Button>
          <Button variant="secondary" iconLeft={<Icon name="upload" size={15} />} onClick={() => go({ module: "cloud" })}>
            {T.upload}
          </Button>
          <Button variant="secondary" iconLeft={<Icon name="checkSquare" size={15} />} onClick={() => intendAndGo({ type: "tasks.new" }, "tasks")}>
            {T.newTask}
          </Button>
          <Button variant="secondary" iconLeft={<Icon name="calendar" size={15} />} onClick={() => intendAndGo({ type: "calendar.new" }, "calendar")}>
            {T.newEvent}
          </Button>
          <Button variant="primary" iconLeft={<Icon name="sparkles" size={15} />} onClick={() => askAi(T.askAiQuestion)}>
            {T.askAi}
          </Button>
        </div>

        <div className="grid grid-cols-1 gap-8 @3xl:grid-cols-[minmax(0,1fr)_340px]">
          <div className="flex min-w-0 flex-col gap-8">
            <Block title={T.today}>
              {events.isPending ? (
                <Placeholders rows={3} />
              ) : today.length > 0 ? (
                <ul className="flex flex-col">
                  {today.map((e) => (
                    <EventRow key={e.id} event={e} colorOf={colorOf} when={e.allDay ? T.allDay : formatTime(e.start)} dimmed={hasEnded(e, times)} />
                  ))}
                </ul>
              ) : (
                <>
                  <Empty text={T.noEvent} action={T.newEvent} onAction={() => go({ module: "calendar" })} />
                  {later.length > 0 && (
                    <section aria-labelledby="home-next" className="mt-4 flex flex-col gap-1">
                      <h3 id="home-next" className="px-2 text-xs font-medium text-ink-subtle">
                        {T.next}
                      </h3>
                      <ul className="flex flex-col">
                        {later.map((e) => (
                          <EventRow key={e.id} event={e} colorOf={colorOf} when={formatListDate(e.start, now)} dimmed={false} />
                        ))}
                      </ul>
                    </section>
                  )}
                </>
              )}
            </Block>

            <Block
              title={T.todo}
              action={overdue.length + dueToday.length > 0 ? { label: T.seeAll, onClick: () => go({ module: "tasks" }) } : undefined}
            >
              {tasks.isPending ? (
                <Placeholders rows={3} />
              ) : overdue.length + dueToday.length > 0 ? (
                <TaskRows overdue={overdue} dueToday={dueToday} />
              ) : (
                <Empty text={T.noTask} action={T.newTask} onAction={() => go({ module: "tasks" })} />
              )}
            </Block>
          </div>

          <div className="flex min-w-0 flex-col gap-4">
            <Card title={T.mail}>
              {unread.isPending ? (
                <Placeholders rows={4} />
              ) : threads.length > 0 ? (
                <ul className="flex flex-col">
                  {threads.slice(0, 5).map((t) => (
                    <ThreadRow key={t.id} thread={t} now={now} />
                  ))}
                </ul>
              ) : (
                <Empty text={T.noMail} action={T.openMail} onAction={() => go({ module: "mail" })} />
              )}
            </Card>
            <Card title={T.files}>
              {files.isPending ? (
                <Placeholders rows={4} />
              ) : !files.isError && (files.data?.items.length ?? 0) > 0 ? (
                <ul className="flex flex-col">
                  {files.data!.items.slice(0, 5).map((n) => (
                    <FileRow key={n.id} node={n} now={now} />
                  ))}
                </ul>
              ) : (
                <Empty text={T.noFile} action={T.upload} onAction={() => go({ module: "cloud" })} />
              )}
            </Card>
          </div>
        </div>

        {!activity.isError && (activity.data?.length ?? 0) > 0 && (
          <Block title={T.activity}>
            <ul className="flex flex-col">
              {activity.data!.slice(0, 6).map((a) => (
                <li key={a.id}>
                  <RowButton onClick={() => go(a.target)}>
                    <span className="min-w-0 flex-1 truncate">
                      {a.title}
                      {a.subtitle ? <span className="text-ink-muted">{` — ${a.subtitle}`}</span> : null}
                    </span>
                    <span className="shrink-0 text-xs text-ink-subtle">{formatRelative(a.at, now)}</span>
                  </RowButton>
                </li>
              ))}
            </ul>
          </Block>
        )}
      </div>
    </div>
  );
}

function Block({ title, action, children }: { title: string; action?: { label: string; onClick: () => void }; children: ReactNode }) {
  const id = useId();
  return (
    <section aria-labelledby={id} className="flex flex-col gap-2">
      <div className="flex items-center justify-between px-2">
        <h2 id={id} className="text-md font-semibold">
          {title}
        </h2>
        {action && (
          <Button variant="ghost" size="sm" onClick={action.onClick}>
            {action.label}
          </Button>
        )}
      </div>
      {children}
    </section>
  );
}

function Card({ title, children }: { title: string; children: ReactNode }) {
  const id = useId();
  return (
    <section aria-labelledby={id} className="flex flex-col gap-2 rounded-lg border border-line bg-surface p-3 shadow-xs">
      <h2 id={id} className="px-2 pt-1 text-sm font-semibold">
        {title}
      </h2>
      {children}
    </section>
  );
}

function Placeholders({ rows }: { rows: number }) {
  return (
    <div role="status" aria-busy="true" className="flex flex-col gap-3 px-2 py-1">
      <span className="sr-only">Chargement…</span>
      {Array.from({ length: rows }, (_, i) => (
        <Skeleton key={i} shape="text" className={i % 2 === 0 ? "w-4/5" : "w-3/5"} />
      ))}
    </div>
  );
}

function Empty({ text, action, onAction }: { text: string; action: string; onAction: () => void }) {
  return (
    <div className="flex flex-col items-start gap-2 px-2 py-2">
      <p className="text-base text-ink-muted">{text}</p>
      <Button variant="secondary" size="sm" onClick={onAction}>
        {action}
      </Button>
    </div>
  );
}

function RowButton({ onClick, className, children }: { onClick: () => void; className?: string; children: ReactNode }) {
  return (
    <button
      type="button"
      onClick={onClick}
      className={cn("flex w-full min-w-0 items-center gap-3 rounded-md px-2 py-1.5 text-left text-base hover:bg-surface-hover", className)}
    >
      {children}
    </button>
  );
}

function EventRow({ event, colorOf, when, dimmed }: { event: CalendarEvent; colorOf: ColorOf; when: string; dimmed: boolean }) {
  const people = event.attendees.length;
  // Dimmed, yet still 3:1 on the page: what is over stays readable.
  return (
    <li style={dimmed ? { opacity: 0.7 } : undefined} data-ended={dimmed || undefined}>
      <RowButton onClick={() => go({ module: "calendar", entityId: event.id })}>
        <span className="w-20 shrink-0 text-sm text-ink-muted tabular-nums">{when}</span>
        <span aria-hidden className="h-8 w-[3px] shrink-0 rounded-full" style={{ background: colorOf(event.calendarId) }} />
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="truncate font-medium">{event.title}</span>
          {event.location ? <span className="truncate text-xs text-ink-muted">{event.location}</span> : null}
        </span>
        {people > 1 && (
          <span className="inline-flex shrink-0 items-center gap-1 text-xs text-ink-muted" title={T.attendees(people)}>
            <Icon name="users" size={13} />
            <span aria-label={T.attendees(people)}>{people}</span>
          </span>
        )}
      </RowButton>
    </li>
  );
}

function TaskRows({ overdue, dueToday }: { overdue: readonly Task[]; dueToday: readonly Task[] }) {
  const { setStatus } = useTaskMutations();
  const toast = useToast();
  const [pending, setPending] = useState<ReadonlySet<string>>(new Set());
  const finish = (task: Task) => {
    setPending((p) => new Set(p).add(task.id));
    setStatus.mutate(
      { id: task.id, status: "done" },
      {
        onError: (error) => toast.error(T.finishFailed, messageOf(error)),
        onSettled: () =>
          setPending((p) => {
            const next = new Set(p);
            next.delete(task.id);
            return next;
          }),
      },
    );
  };
  const rows = [...overdue.map((t) => ({ task: t, late: true })), ...dueToday.map((t) => ({ task: t, late: false }))].slice(0, TASK_ROWS);
  return (
    <ul className="flex flex-col">
      {rows.map(({ task, late }) => (
        <li key={task.id} className="flex items-center gap-3 rounded-md px-2 py-1.5 hover:bg-surface-hover">
          <input
            type="checkbox"
            className="size-4 shrink-0 cursor-pointer rounded-xs accent-accent disabled:opacity-50"
            aria-label={T.finish(task.title)}
            checked={false}
            disabled={pending.has(task.id)}
            onChange={() => finish(task)}
          />
          <button type="button" className="min-w-0 flex-1 truncate text-left text-base" onClick={() => go({ module: "tasks", entityId: task.id })}>
            {task.title}
          </button>
          {task.priority === "urgent" && <StatusDot tone="danger" label={T.urgent} />}
          {task.priority === "high" && <StatusDot tone="warning" label={T.high} />}
          {late ? (
            <span className="shrink-0 text-xs font-medium text-danger-600">{T.late}</span>
          ) : (
            <span className="shrink-0 text-xs text-ink-muted tabular-nums">{formatTime(task.dueAt!)}</span>
          )}
        </li>
      ))}
    </ul>
  );
}

function ThreadRow({ thread, now }: { thread: MailThread; now: Date }) {
  const first = thread.participants[0];
  const who = first?.name || first?.email || "?";
  return (
    <li>
      <RowButton onClick={() => go({ module: "mail", entityId: thread.id })} className="items-start">
        <Avatar name={who} size="sm" decorative />
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="flex items-baseline gap-2">
            <span className="min-w-0 flex-1 truncate text-sm font-medium">{who}</span>
            <span className="shrink-0 text-xs text-ink-subtle">{formatListDate(thread.lastMessageAt, now)}</span>
          </span>
          <span className="truncate text-sm text-ink-muted">{thread.subject}</span>
        </span>
      </RowButton>
    </li>
  );
}

function FileRow({ node, now }: { node: CloudNode; now: Date }) {
  return (
    <li>
      <RowButton onClick={() => go({ module: "cloud", entityId: node.id })}>
        <Icon name={iconForFileKind(node.fileKind)} size={16} className="shrink-0 text-ink-muted" />
        <span className="min-w-0 flex-1 truncate text-sm">{node.name}</span>
        <span className="shrink-0 text-xs text-ink-subtle">{formatRelative(node.modifiedAt, now)}</span>
      </RowButton>
    </li>
  );
}

