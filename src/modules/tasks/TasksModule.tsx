// The tasks screen: a field that reads a title, a priority and a due date as typed, the tasks of a
// view or a list under their headings, and the selected task beside them.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { useQueryClient } from "@tanstack/react-query";
import type { Task, TaskStatus } from "@norvel/types";
import {
  Badge,
  Button,
  Checkbox,
  cn,
  EmptyState,
  ErrorState,
  focusAfterAction,
  focusLost,
  Icon,
  Input,
  LoadingState,
  useMediaQuery,
  useToast,
} from "@norvel/ui";
import { usePublishAiContext } from "../../app/ai-context";
import { useGardeSaisie } from "../../app/garde-saisie";
import { useIntention } from "../../app/intentions";
import { useNavigation } from "../../app/navigation";
import { messageOf, queryKeys, useTaskLists, useTaskMutations, useTasks } from "../../app/queries";
import { formatListDate } from "../../lib/format";
import { groupsOf, shownIn } from "./filters";
import { parseQuickTask } from "./quick-parse";
import { useReferenceTimes, type ReferenceTimes } from "../../app/reference-times";
import { useSerialUpdate } from "./serial-update";
import { TaskDetail } from "./TaskDetail";
import { PRIORITY_BADGES, T, VIEWS, type TaskView } from "./texts";

/** Where a task added out of view is pointed to: the first of these that shows it. */
const VUES_D_ACCUEIL: readonly TaskView[] = ["today", "week", "late", "all"];

const LIMIT = 300;
const LARGE = "(min-width: 768px)";
/** From this width the detail has room beside the list; below, it opens over the list. */
const BESIDE = "(min-width: 1280px)";

export function TasksModule() {
  const target = useNavigation((s) => s.current);
  const [view, setView] = useState<TaskView>("today");
  const [activeList, setActiveList] = useState<string | null>(null);
  const [text, setText] = useState("");
  const [addError, setAddError] = useState<string | null>(null);
  // A task added outside the view shown: where it went, said once, and the way there.
  const [ailleurs, setAilleurs] = useState<{ texte: string; vue: TaskView } | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(() => (target.module === "tasks" ? (target.entityId ?? null) : null));
  const [pendingStatus, setPendingStatus] = useState<ReadonlySet<string>>(new Set());
  const fieldRef = useRef<HTMLInputElement>(null);
  const times = useReferenceTimes();
  const large = useMediaQuery(LARGE);
  const beside = useMediaQuery(BESIDE);
  const toast = useToast();
  const client = useQueryClient();

  useIntention("tasks.new", () => fieldRef.current?.focus());

  const lists = useTaskLists();
  const tasks = useTasks({ status: view === "done" ? "done" : "open", ...(activeList ? { listId: activeList } : {}), limit: LIMIT });
  const { create, update, setStatus, remove, createList } = useTaskMutations();
  const updater = useSerialUpdate((id, patch) => update.mutateAsync({ id, input: patch }));

  const shown = useMemo(() => shownIn(view, tasks.data?.items ?? [], times), [view, tasks.data, times]);
  const groups = useMemo(() => groupsOf(shown, times), [shown, times]);
  const selected = shown.find((t) => t.id === selectedId) ?? null;
  const noList = lists.isSuccess && lists.data.length === 0;
  const [addWaiting, setAddWaiting] = useState(false);

  usePublishAiContext(
    selected ? [{ kind: "task", id: selected.id, label: selected.title, ...(selected.notes ? { excerpt: selected.notes } : {}) }] : [],
  );

  const add = (event?: FormEvent) => {
    event?.preventDefault();
    // Read with the time of adding: the screen may have been open since yesterday.
    const parsed = parseQuickTask(text, new Date());
    if (parsed.title === "") return;
    // Before the lists have come there is no list to add to: the Enter is kept until they come.
    if (!lists.isSuccess) {
      setAddWaiting(true);
      return;
    }
    const listId = (activeList && lists.data?.some((l) => l.id === activeList) ? activeList : lists.data?.[0]?.id) ?? null;
    if (listId === null) return;
    const typed = text;
    setText("");
    setAddError(null);
    setAilleurs(null);
    create
      .mutateAsync({ listId, title: parsed.title, priority: parsed.priority, dueAt: parsed.dueAt, origin: { kind: "manual" } })
      .then((task) => {
        if (shownIn(view, [task], times).length > 0) return;
        const vue = VUES_D_ACCUEIL.find((v) => shownIn(v, [task], times).length > 0) ?? "all";
        const nom = (v: TaskView) => VIEWS.find((x) => x.value === v)?.label ?? v;
        setAilleurs({ texte: T.addedElsewhere(task.title, nom(view), nom(vue)), vue });
      })
      .catch((error: unknown) => {
        // Nothing typed is lost: the text comes back unless something new was typed since.
        setText((current) => (current === "" ? typed : current));
        setAddError(T.addFailed(parsed.title, messageOf(error)));
      });
  };

  useEffect(() => {
    if (!addWaiting || !lists.isSuccess) return;
    setAddWaiting(false);
    add();
    // Once the lists have come; `add` reads the text of that moment.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [addWaiting, lists.isSuccess]);

  // What is typed in the add field and not yet added.
  const garde = useGardeSaisie(text.trim() !== "", () => setText(""), { titre: T.dropTaskTitle, message: T.dropTask(text.trim()) });

  // A ticked task leaves its view: its box had the focus, which goes to the next task's box
  // (else the previous one's, else the add field) once the row is gone, rather than to the page.
  const liste = useRef<HTMLDivElement>(null);
  const apresCoche = useRef<{ tache: string; voisine: string | null } | null>(null);
  // Before paint: no moment where the focus is on the page's body.
  useLayoutEffect(() => {
    const attendu = apresCoche.current;
    if (!attendu || shown.some((t) => t.id === attendu.tache)) return;
    apresCoche.current = null;
    if (!focusLost()) return;
    const boites = Array.from(liste.current?.querySelectorAll<HTMLInputElement>("[data-tache] input[type=checkbox]") ?? []);
    const cible = boites.find((b) => b.closest<HTMLElement>("[data-tache]")?.dataset.tache === attendu.voisine) ?? boites[0] ?? fieldRef.current;
    if (cible) focusAfterAction(cible);
  }, [shown]);

  const toggle = (task: Task) => {
    const lignes = Array.from(liste.current?.querySelectorAll<HTMLElement>("[data-tache]") ?? []);
    const ici = lignes.findIndex((l) => l.dataset.tache === task.id);
    const voisine = ici >= 0 ? (lignes[ici + 1] ?? lignes[ici - 1]) : undefined;
    apresCoche.current = { tache: task.id, voisine: voisine?.dataset.tache ?? null };
    const status: TaskStatus = task.status === "done" ? "todo" : "done";
    setPendingStatus((s) => new Set(s).add(task.id));
    setStatus
      .mutateAsync({ id: task.id, status })
      // The row leaves its view without a word: the notifications' live region says it.
      .then(() => toast.success(status === "done" ? T.finished : T.reopened, task.title))
      .catch((error: unknown) => {
        // Refused, the row stays where it was, with the focus.
        if (apresCoche.current?.tache === task.id) apresCoche.current = null;
        toast.error(status === "done" ? T.finishFailed : T.reopenFailed, messageOf(error));
      })
      .finally(() =>
        setPendingStatus((s) => {
          const next = new Set(s);
          next.delete(task.id);
          return next;
        }),
      );
  };

  const removeSelected = (task: Task) =>
    remove.mutateAsync(task.id).then(
      () => setSelectedId((id) => (id === task.id ? null : id)),
      (error: unknown) => toast.error(T.removeFailed, messageOf(error)),
    );

  const makeList = () =>
    createList.mutateAsync({ name: T.defaultListName }).catch((error: unknown) => toast.error(T.createListFailed, messageOf(error)));

  const title = activeList
    ? (lists.data?.find((l) => l.id === activeList)?.name ?? T.screen)
    : (VIEWS.find((v) => v.value === view)?.label ?? T.screen);

  const detail = selected && (
    <TaskDetail
      key={selected.id}
      task={selected}
      state={updater.stateOf(selected.id)}
      busy={() => updater.busy(selected.id)}
      onChange={(patch) => updater.push(selected.id, patch)}
      onTakeStored={() => {
        updater.drop(selected.id);
        void client.invalidateQueries({ queryKey: queryKeys.tasks.all });
      }}
      onRemove={() => void removeSelected(selected)}
      removing={remove.isPending && remove.variables === selected.id}
      // Over the list, under the header whose add field stays at hand, with its own way out.
      {...(beside ? {} : { className: "absolute inset-y-0 right-0 z-20 max-w-full shadow-lg", onClose: () => setSelectedId(null) })}
    />
  );

  let body;
  if (lists.isPending || tasks.isPending) {
    body = <LoadingState rows={6} />;
  } else if (lists.isError || tasks.isError) {
    body = (
      <ErrorState
        title={T.errorTitle}
        message={messageOf(lists.error ?? tasks.error)}
        onRetry={() => {
          void lists.refetch();
          void tasks.refetch();
        }}
      />
    );
  } else if (noList) {
    body = (
      <EmptyState
        icon="checkSquare"
        title={T.noListsTitle}
        description={T.noListsText}
        action={{ label: createList.isPending ? T.creatingList : T.createList, onClick: () => void makeList(), icon: "plus" }}
      />
    );
  } else if (groups.length === 0) {
    body = (
      <EmptyState
        icon="checkSquare"
        title={view === "today" ? T.nothingToday : T.nothingHere}
        description={T.nothingText}
        action={{ label: T.addLabel, onClick: () => fieldRef.current?.focus(), icon: "plus" }}
      />
    );
  } else {
    body = (
      <div ref={liste} className="min-h-0 flex-1 overflow-y-auto px-4 py-3">
        {groups.map((group) => (
          <section key={group.key} aria-label={T.groups[group.key]} className="mb-4">
            <h2 className="mb-1 px-2 text-2xs font-semibold tracking-wider text-ink-subtle uppercase">{T.groups[group.key]}</h2>
            <ul className="flex flex-col">
              {group.tasks.map((task) => (
                <TaskRow
                  key={task.id}
                  task={task}
                  late={group.key === "late"}
                  times={times}
                  selected={task.id === selectedId}
                  pending={pendingStatus.has(task.id)}
                  onToggle={() => toggle(task)}
                  onSelect={() => setSelectedId(task.id)}
                />
              ))}
            </ul>
          </section>
        ))}
      </div>
    );
  }

  return (
    <div className="flex h-full min-h-0 flex-1">
      {large && (
        <nav aria-label={T.views} className="flex w-[200px] shrink-0 flex-col gap-4 overflow-y-auto border-r border-line bg-surface px-2 py-4">
          <ul className="flex flex-col gap-0.5">
            {VIEWS.map((v) => (
              <li key={v.value}>
                <button
                  type="button"
                  aria-current={!activeList && view === v.value ? "page" : undefined}
                  onClick={() => {
                    setActiveList(null);
                    setView(v.value);
                  }}
                  className={cn(
                    "flex w-full rounded-sm px-2 py-1 text-left text-base hover:bg-surface-hover",
                    !activeList && view === v.value && "bg-surface-selected font-medium",
                  )}
                >
                  {v.label}
                </button>
              </li>
            ))}
          </ul>
          <div className="flex flex-col gap-0.5">
            <h2 className="px-2 text-2xs font-semibold tracking-wider text-ink-subtle uppercase">{T.lists}</h2>
            <ul className="flex flex-col gap-0.5">
              {(lists.data ?? []).map((list) => (
                <li key={list.id}>
                  <button
                    type="button"
                    aria-current={activeList === list.id ? "page" : undefined}
                    onClick={() => {
                      setActiveList(list.id);
                      setView("all");
                    }}
                    className={cn(
                      "flex w-full items-center gap-2 rounded-sm px-2 py-1 text-left text-base hover:bg-surface-hover",
                      activeList === list.id && "bg-surface-selected font-medium",
                    )}
                  >
                    <span aria-hidden className="size-2.5 shrink-0 rounded-full" style={{ background: list.color }} />
                    <span className="min-w-0 flex-1 truncate">{list.name}</span>
                    <span className="text-xs text-ink-muted tabular-nums">{list.taskCount}</span>
                  </button>
                </li>
              ))}
            </ul>
          </div>
        </nav>
      )}
      <div className="flex min-w-0 flex-1 flex-col">
        <header className="flex shrink-0 flex-col gap-2 border-b border-line bg-surface px-5 py-3">
          <h1 className="truncate text-lg font-semibold">{title}</h1>
          <form className="flex gap-2" onSubmit={add}>
            <Input
              ref={fieldRef}
              aria-label={T.addLabel}
              placeholder={noList ? T.noListPlaceholder : T.addPlaceholder}
              disabled={noList}
              value={text}
              onChange={(e) => setText(e.target.value)}
              prefix={<Icon name="plus" size={15} className="text-ink-subtle" />}
            />
            <Button type="submit" variant="primary" disabled={noList || text.trim() === ""}>
              {T.add}
            </Button>
          </form>
          <div aria-live="polite">
            {ailleurs !== null && (
              <p className="flex flex-wrap items-center gap-2 text-sm text-ink-muted">
                <span>{ailleurs.texte}</span>
                <Button
                  size="sm"
                  variant="ghost"
                  onClick={() => {
                    setActiveList(null);
                    setView(ailleurs.vue);
                    setAilleurs(null);
                  }}
                >
                  {T.showThere}
                </Button>
              </p>
            )}
          </div>
          {addError !== null && (
            <p role="alert" className="text-sm text-danger-600">
              {addError}
            </p>
          )}
          <p className="text-xs text-ink-muted">{noList ? T.noListHint : T.hint}</p>
          {garde.question}
        </header>
        <div className="relative flex min-h-0 flex-1 flex-col">
          {body}
          {!beside && detail}
        </div>
      </div>
      {beside && detail}
    </div>
  );
}

interface TaskRowProps {
  task: Task;
  late: boolean;
  times: ReferenceTimes;
  selected: boolean;
  pending: boolean;
  onToggle: () => void;
  onSelect: () => void;
}

function TaskRow({ task, late, times, selected, pending, onToggle, onSelect }: TaskRowProps) {
  const done = task.status === "done";
  const badge = PRIORITY_BADGES[task.priority];
  return (
    <li
      data-tache={task.id}
      className={cn(
        "flex items-center gap-3 rounded-md px-2 py-1.5 hover:bg-surface-hover",
        selected && "bg-surface-selected",
      )}
    >
      {/* Not disabled while the change is sent: a disabled box would drop the focus to the page. */}
      <Checkbox
        aria-label={T.finish(task.title)}
        checked={done}
        aria-disabled={pending || undefined}
        aria-busy={pending || undefined}
        onChange={() => {
          if (!pending) onToggle();
        }}
      />
      <button
        type="button"
        aria-pressed={selected}
        onClick={onSelect}
        className={cn("min-w-0 flex-1 truncate text-left text-base", done && "text-ink-subtle line-through")}
      >
        {task.title}
      </button>
      {task.subtaskIds.length > 0 && <span className="text-xs text-ink-muted">{T.subtasks(task.subtaskIds.length)}</span>}
      {badge && (
        <Badge size="sm" variant={badge.variant}>
          {badge.label}
        </Badge>
      )}
      {task.dueAt && (
        <span className={cn("shrink-0 text-xs tabular-nums", late ? "text-danger-600" : "text-ink-muted")}>
          {formatListDate(task.dueAt, times.now)}
        </span>
      )}
    </li>
  );
}
