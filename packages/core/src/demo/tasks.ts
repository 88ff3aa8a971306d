// The demonstration task lists in memory: filtered, ordered, written and completed for the life of
// the page; completing a recurring task creates its next occurrence.
import { err, ok, type Id, type Task, type TaskList, type TaskPriority } from "@norvel/types";
import { conflict, notFound, validation } from "../errors";
import { matchesAllWords } from "../lib/text";
import type { TasksService } from "../ports/tasks";
import { OWNER_SHORT_ID } from "../auth/demo-auth/data";
import { pageByOffset } from "./contacts";
import { TASKS, TASK_LISTS } from "./tasks-data";

export interface DemoTasksOptions {
  readonly now?: () => number;
}

const RANK: Readonly<Record<TaskPriority, number>> = { urgent: 4, high: 3, normal: 2, low: 1, none: 0 };
const COLLATOR = new Intl.Collator("fr");
const MAX_PERIODS = 400;
const DEFAULT_COLOUR = "#5A5E65";

const isOpen = (t: Task) => t.status === "todo" || t.status === "in_progress";
const copy = (t: Task): Task => ({ ...t, reminders: [...t.reminders], subtaskIds: [...t.subtaskIds], ...(t.origin ? { origin: { ...t.origin } } : {}) });

/** The first due date of the rule strictly after `afterMs`, counted from `dueMs`; null past 400 periods. */
export function nextDueDate(rule: string, dueMs: number, afterMs: number): number | null {
  const parts = new Map(rule.split(";").map((p) => [p.slice(0, p.indexOf("=")).trim().toUpperCase(), p.slice(p.indexOf("=") + 1).trim()] as const));
  const freq = parts.get("FREQ")?.toUpperCase();
  if (freq !== "DAILY" && freq !== "WEEKLY" && freq !== "MONTHLY" && freq !== "YEARLY") return null;
  const read = Number(parts.get("INTERVAL") ?? "1");
  const interval = Number.isInteger(read) && read > 0 ? read : 1;
  const start = new Date(dueMs);
  for (let n = 1; n <= MAX_PERIODS; n += 1) {
    const next = new Date(start);
    if (freq === "DAILY") next.setUTCDate(start.getUTCDate() + n * interval);
    else if (freq === "WEEKLY") next.setUTCDate(start.getUTCDate() + 7 * n * interval);
    else if (freq === "MONTHLY") next.setUTCMonth(start.getUTCMonth() + n * interval);
    else next.setUTCFullYear(start.getUTCFullYear() + n * interval);
    if (next.getTime() > afterMs) return next.getTime();
  }
  return null;
}

export function createDemoTasksService(options: DemoTasksOptions = {}): TasksService {
  const now = options.now ?? Date.now;
  const lists: TaskList[] = TASK_LISTS.map((l) => ({ ...l }));
  const tasks = new Map<Id, Task>(TASKS.map((t) => [t.id, copy(t)]));
  let counter = 0;
  const stamp = () => new Date(now()).toISOString();
  const newId = (prefix: string) => `${prefix}-${now().toString(36)}-${(counter += 1)}`;
  const missing = (id: Id) => notFound(`Tâche ${id} introuvable`, { userMessage: "Cette tâche n’existe plus." });
  const emptyTitle = () => validation("Titre vide", { userMessage: "Une tâche a besoin d’un intitulé." });

  function order(a: Task, b: Task): number {
    if (isOpen(a) !== isOpen(b)) return isOpen(a) ? -1 : 1;
    if (a.dueAt !== b.dueAt) {
      if (a.dueAt === null) return 1;
      if (b.dueAt === null) return -1;
      return Date.parse(a.dueAt) - Date.parse(b.dueAt);
    }
    return RANK[b.priority] - RANK[a.priority] || COLLATOR.compare(a.title, b.title);
  }

  return {
    async listLists() {
      const all = [...tasks.values()];
      return ok(lists.map((l) => ({ ...l, taskCount: all.filter((t) => t.listId === l.id && t.parentId === null && isOpen(t)).length })));
    },

    async listTasks(query) {
      const search = query.search?.trim() ?? "";
      const kept = [...tasks.values()]
        .filter((t) => search !== "" || t.parentId === null)
        .filter((t) => !query.listId || t.listId === query.listId)
        .filter((t) => !query.priority || t.priority === query.priority)
        .filter((t) => !query.status || (query.status === "open" ? isOpen(t) : t.status === query.status))
        .filter((t) => !query.dueBefore || (t.dueAt !== null && Date.parse(t.dueAt) < Date.parse(query.dueBefore)))
        .filter((t) => search === "" || matchesAllWords(`${t.title} ${t.notes ?? ""}`, search))
        .sort(order);
      const page = pageByOffset(kept, query.cursor, query.limit, 100);
      return ok({ ...page, items: page.items.map(copy) });
    },

    async getTask(taskId) {
      const t = tasks.get(taskId);
      return t ? ok(copy(t)) : err(missing(taskId));
    },

    async createTask(input) {
      const title = input.title.trim();
      if (title === "") return err(emptyTitle());
      if (!lists.some((l) => l.id === input.listId)) {
        return err(notFound(`Liste ${input.listId} introuvable`, { userMessage: "Cette liste de tâches n’existe pas." }));
      }
      const parent = input.parentId !== undefined ? tasks.get(input.parentId) : undefined;
      if (input.parentId !== undefined && !parent) {
        return err(notFound(`Tâche parente ${input.parentId} introuvable`, { userMessage: "La tâche parente n’existe plus." }));
      }
      const at = stamp();
      const task: Task = {
        id: newId("tsk"),
        listId: input.listId,
        parentId: parent ? parent.id : null,
        title,
        ...(input.notes ? { notes: input.notes } : {}),
        status: "todo",
        priority: input.priority ?? "normal",
        dueAt: input.dueAt ?? null,
        completedAt: null,
        assigneeId: input.assigneeId === undefined ? OWNER_SHORT_ID : input.assigneeId,
        recurrenceRule: input.recurrenceRule ?? null,
        reminders: [],
        subtaskIds: [],
        origin: input.origin ? { ...input.origin } : { kind: "manual" },
        createdAt: at,
        updatedAt: at,
      };
      tasks.set(task.id, task);
      if (parent) tasks.set(parent.id, { ...parent, subtaskIds: [...parent.subtaskIds, task.id] });
      return ok(copy(task));
    },

    async updateTask(taskId, patch) {
      const current = tasks.get(taskId);
      if (!current) return err(missing(taskId));
      if (patch.title !== undefined && patch.title.trim() === "") return err(emptyTitle());
      const next: Task = {
        ...current,
        ...(patch.title !== undefined ? { title: patch.title.trim() } : {}),
        ...(patch.notes !== undefined ? { notes: patch.notes } : {}),
        ...(patch.priority !== undefined ? { priority: patch.priority } : {}),
        ...(patch.dueAt !== undefined ? { dueAt: patch.dueAt } : {}),
        ...(patch.assigneeId !== undefined ? { assigneeId: patch.assigneeId } : {}),
        ...(patch.recurrenceRule !== undefined ? { recurrenceRule: patch.recurrenceRule } : {}),
        ...(patch.origin !== undefined ? { origin: { ...patch.origin } } : {}),
        updatedAt: stamp(),
      };
      tasks.set(taskId, next);
      return ok(copy(next));
    },

    async setStatus(taskId, status) {
      const current = tasks.get(taskId);
      if (!current) return err(missing(taskId));
      const at = stamp();
      const next: Task = { ...current, status, completedAt: status === "done" ? at : null, updatedAt: at };
      tasks.set(taskId, next);
      if (status === "done" && current.status !== "done" && current.recurrenceRule && current.dueAt) {
        const due = nextDueDate(current.recurrenceRule, Date.parse(current.dueAt), now());
        if (due !== null) {
          const following: Task = {
            ...current,
            id: newId("tsk"),
            status: "todo",
            dueAt: new Date(due).toISOString(),
            completedAt: null,
            reminders: [],
            subtaskIds: [],
            createdAt: at,
            updatedAt: at,
          };
          tasks.set(following.id, following);
        }
      }
      return ok(copy(next));
    },

    async deleteTask(taskId) {
      const current = tasks.get(taskId);
      if (!current) return err(missing(taskId));
      if (current.parentId) {
        const parent = tasks.get(current.parentId);
        if (parent) tasks.set(parent.id, { ...parent, subtaskIds: parent.subtaskIds.filter((id) => id !== taskId) });
      }
      for (const child of current.subtaskIds) tasks.delete(child);
      tasks.delete(taskId);
      return ok();
    },

    async createList(name, color) {
      const trimmed = name.trim();
      if (trimmed === "") return err(validation("Nom de liste vide", { userMessage: "Donnez un nom à cette liste." }));
      if (lists.some((l) => l.name.toLowerCase() === trimmed.toLowerCase())) {
        return err(conflict(`Liste « ${trimmed} » déjà présente`, { userMessage: "Une liste porte déjà ce nom." }));
      }
      const list: TaskList = { id: newId("lst"), name: trimmed, color: color ?? DEFAULT_COLOUR, shared: false, taskCount: 0 };
      lists.push(list);
      return ok({ ...list });
    },
  };
}
