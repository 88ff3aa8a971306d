// The task service over CalDAV collections that announce VTODO. Lists are read whole and sorted,
// filtered and paged in memory: CalDAV neither sorts nor pages, and a list holds hundreds of tasks.
import {
  err,
  ok,
  type Capability,
  type Page,
  type Result,
  type Task,
  type TaskList,
  type TaskOrigin,
  type TaskPriority,
  type TaskQuery,
  type TaskStatus,
} from "@norvel/types";
import { forbidden, notFound, upstreamUnavailable, validation } from "../../errors";
import { matchesAllWords } from "../../lib/text";
import type { TaskInput, TasksService } from "../../ports/tasks";
import { isObjectName } from "../caldav/multistatus";
import {
  createTaskListCollection,
  deleteObject,
  discoverTaskLists,
  fetchObject,
  objectPath,
  putObject,
  queryTodos,
  type CalDavCalendar,
} from "../caldav/requests";
import type { NextcloudClient } from "../client";
import { extractTimeZoneComponents, localTimeZone } from "../ical/time";
import { randomUid } from "../uid";
import { buildTodoCalendar, draftFromTodo, readTodos, type ICalTodo, type ICalTodoDraft, type TodoOrigin, type TodoStatus } from "../vtodo/todo";
import { couleurDeListe, decomposerId, segmentPourListe, taskId, type TaskAddress } from "./ids";

export const NEXTCLOUD_TASKS_CAPABILITIES: readonly Capability[] = ["tasks.read", "tasks.write"];

export interface TasksServiceOptions {
  /** Zone of whole-day due dates; the machine's by default. */
  readonly timeZone?: string;
  readonly now?: () => Date;
  readonly newUid?: () => string;
}

interface StoredTodo {
  readonly todo: ICalTodo;
  readonly fileName: string;
  readonly etag: string | null;
}

interface LoadedTask {
  readonly list: CalDavCalendar;
  readonly fileName: string;
  readonly todo: ICalTodo;
  /** The other tasks of the same file. */
  readonly neighbours: readonly ICalTodo[];
  readonly etag: string | null;
  /** The file's VTIMEZONE blocks, written back with it. */
  readonly timeZones: string | undefined;
}

const STATUS_OF: Readonly<Record<TodoStatus, TaskStatus>> = {
  "NEEDS-ACTION": "todo",
  "IN-PROCESS": "in_progress",
  COMPLETED: "done",
  CANCELLED: "cancelled",
};
const TODO_STATUS_OF: Readonly<Record<TaskStatus, TodoStatus>> = {
  todo: "NEEDS-ACTION",
  in_progress: "IN-PROCESS",
  done: "COMPLETED",
  cancelled: "CANCELLED",
};
/** Each level is written with a number that reads back as the same level. */
const PRIORITY_NUMBER: Readonly<Record<TaskPriority, number>> = { none: 0, urgent: 1, high: 3, normal: 5, low: 7 };
const PRIORITY_RANK: Readonly<Record<TaskPriority, number>> = { urgent: 0, high: 1, normal: 2, low: 3, none: 4 };
const ORIGIN_KINDS: ReadonlySet<string> = new Set(["manual", "email", "event", "ai"]);
const DEFAULT_LIMIT = 50;
const collator = new Intl.Collator("fr");

export function priorityOf(value: number): TaskPriority {
  if (value <= 0) return "none";
  if (value === 1) return "urgent";
  if (value <= 4) return "high";
  if (value === 5) return "normal";
  return "low";
}

function isOpen(status: TaskStatus): boolean {
  return status === "todo" || status === "in_progress";
}

function taskNotFound(id: string) {
  return notFound(`Tâche ${id} introuvable`, { userMessage: "Cette tâche n’existe plus sur le serveur." });
}

function parentNotFound(id: string) {
  return notFound(`Tâche parente ${id} introuvable`, { userMessage: "La tâche parente n’existe plus." });
}

function blankTitle() {
  return validation("Titre vide", { userMessage: "Une tâche a besoin d’un intitulé." });
}

/** A task's parent, kept only inside its list and only when the chain of parents never loops. */
function retainedParents(todos: readonly StoredTodo[]): Map<ICalTodo, ICalTodo | null> {
  const byUid = new Map<string, ICalTodo>();
  for (const { todo } of todos) if (!byUid.has(todo.uid)) byUid.set(todo.uid, todo);
  const parents = new Map<ICalTodo, ICalTodo | null>();
  for (const { todo } of todos) {
    const parent = todo.parentUid && todo.parentUid !== todo.uid ? byUid.get(todo.parentUid) : undefined;
    let retained = parent ?? null;
    const visited = new Set([todo.uid]);
    for (let cursor = parent; cursor; ) {
      if (visited.has(cursor.uid)) {
        retained = null;
        break;
      }
      visited.add(cursor.uid);
      const next = cursor.parentUid && cursor.parentUid !== cursor.uid ? byUid.get(cursor.parentUid) : undefined;
      cursor = next;
    }
    parents.set(todo, retained);
  }
  return parents;
}

function originOf(origin: TodoOrigin | null): TaskOrigin | undefined {
  if (!origin) return undefined;
  const kind = ORIGIN_KINDS.has(origin.kind) ? (origin.kind as TaskOrigin["kind"]) : "manual";
  const result: { -readonly [K in keyof TaskOrigin]: TaskOrigin[K] } = { kind };
  if (origin.refId) result.refId = origin.refId;
  if (origin.label) result.label = origin.label;
  return result;
}

function todoOriginOf(origin: TaskOrigin): TodoOrigin {
  const result: { -readonly [K in keyof TodoOrigin]: TodoOrigin[K] } = { kind: origin.kind };
  if (origin.refId?.trim()) result.refId = origin.refId;
  if (origin.label?.trim()) result.label = origin.label;
  return result;
}

function compareTasks(a: Task, b: Task): number {
  const open = Number(isOpen(b.status)) - Number(isOpen(a.status));
  if (open !== 0) return open;
  if (a.dueAt !== b.dueAt) {
    if (a.dueAt === null) return 1;
    if (b.dueAt === null) return -1;
    const due = Date.parse(a.dueAt) - Date.parse(b.dueAt);
    if (due !== 0) return due;
  }
  const priority = PRIORITY_RANK[a.priority] - PRIORITY_RANK[b.priority];
  return priority !== 0 ? priority : collator.compare(a.title, b.title);
}

export function createNextcloudTasksService(client: NextcloudClient, options: TasksServiceOptions = {}): TasksService {
  const zone = () => options.timeZone ?? localTimeZone();
  const now = () => options.now?.() ?? new Date();
  const newUid = options.newUid ?? (() => randomUid(now));
  let cache: CalDavCalendar[] | null = null;

  async function rediscover(): Promise<Result<CalDavCalendar[]>> {
    const found = await discoverTaskLists(client);
    if (found.ok) cache = found.value;
    return found;
  }

  async function listFor(id: string): Promise<Result<CalDavCalendar>> {
    const known = cache ? ok(cache) : await rediscover();
    if (!known.ok) return known;
    let found = known.value.find((list) => list.id === id);
    if (!found) {
      const again = await rediscover();
      if (!again.ok) return again;
      found = again.value.find((list) => list.id === id);
    }
    return found
      ? ok(found)
      : err(notFound(`Liste ${id} introuvable`, { userMessage: "Cette liste de tâches n’existe pas sur le serveur." }));
  }

  function writable(list: CalDavCalendar): Result<void> {
    if (list.writable) return ok();
    return err(
      forbidden(`Liste ${list.displayName} en lecture seule`, {
        userMessage: `La liste « ${list.displayName} » vous est partagée en lecture seule.`,
      }),
    );
  }

  async function loadList(list: CalDavCalendar): Promise<Result<StoredTodo[]>> {
    const objects = await queryTodos(client, list.path);
    if (!objects.ok) return objects;
    return ok(
      objects.value
        .filter((object) => isObjectName(object.name))
        .flatMap((object) =>
          readTodos(object.ics, { defaultTimeZone: zone() }).map((todo) => ({ todo, fileName: object.name, etag: object.etag })),
        ),
    );
  }

  function tasksOf(list: CalDavCalendar, stored: readonly StoredTodo[]): Task[] {
    const parents = retainedParents(stored);
    const ids = new Map(stored.map((s) => [s.todo, taskId(list.id, s.fileName, s.todo.uid)]));
    const children = new Map<ICalTodo, string[]>();
    for (const { todo } of stored) {
      const parent = parents.get(todo);
      if (parent) children.set(parent, [...(children.get(parent) ?? []), ids.get(todo)!]);
    }
    return stored.map(({ todo }) => {
      const parent = parents.get(todo);
      const createdAt = todo.created ?? todo.lastModified ?? now().toISOString();
      const task: { -readonly [K in keyof Task]: Task[K] } = {
        id: ids.get(todo)!,
        listId: list.id,
        parentId: parent ? ids.get(parent)! : null,
        title: todo.summary,
        status: STATUS_OF[todo.status],
        priority: priorityOf(todo.priority),
        dueAt: todo.due?.iso ?? null,
        completedAt: todo.completed,
        assigneeId: todo.assignee,
        recurrenceRule: todo.recurrenceRule,
        reminders: todo.reminders,
        subtaskIds: children.get(todo) ?? [],
        createdAt,
        updatedAt: todo.lastModified ?? createdAt,
      };
      if (todo.description !== undefined) task.notes = todo.description;
      const origin = originOf(todo.origin);
      if (origin) task.origin = origin;
      return task;
    });
  }

  async function locate(id: string): Promise<Result<{ list: CalDavCalendar; address: TaskAddress; path: string }>> {
    const address = decomposerId(id);
    if (!address) return err(taskNotFound(id));
    const list = await listFor(address.listId);
    if (!list.ok) return list.error.code === "not_found" ? err(taskNotFound(id)) : list;
    return ok({ list: list.value, address, path: objectPath(list.value.path, address.fileName) });
  }

  async function loadTask(id: string): Promise<Result<LoadedTask>> {
    const located = await locate(id);
    if (!located.ok) return located;
    const object = await fetchObject(client, located.value.path);
    if (!object.ok) return object.error.code === "not_found" ? err(taskNotFound(id)) : object;
    const todos = readTodos(object.value.ics, { defaultTimeZone: zone() });
    const { uid } = located.value.address;
    const todo = uid === null ? todos[0] : todos.find((t) => t.uid === uid);
    if (!todo) return err(taskNotFound(id));
    return ok({
      list: located.value.list,
      fileName: located.value.address.fileName,
      todo,
      neighbours: todos.filter((t) => t !== todo),
      etag: object.value.etag,
      timeZones: extractTimeZoneComponents(object.value.ics),
    });
  }

  /** What the server really stored, found again by file name and uid. */
  async function reread(list: CalDavCalendar, fileName: string, uid: string | null, id: string): Promise<Result<Task>> {
    const stored = await loadList(list);
    if (!stored.ok) return stored;
    const tasks = tasksOf(list, stored.value);
    const index = stored.value.findIndex((s) => s.fileName === fileName && (uid === null || s.todo.uid === uid));
    return index >= 0 ? ok(tasks[index]!) : err(taskNotFound(id));
  }

  async function ecrire(
    list: CalDavCalendar,
    fileName: string,
    draft: ICalTodoDraft,
    neighbours: readonly ICalTodo[],
    etag: string | null,
    timeZones?: string,
  ): Promise<Result<Task>> {
    const allowed = writable(list);
    if (!allowed.ok) return allowed;
    const stamp = now().toISOString();
    const text = buildTodoCalendar(
      { ...draft, dtstamp: stamp, timeZone: draft.timeZone ?? zone() },
      neighbours.map((todo) => draftFromTodo(todo)),
      timeZones,
    );
    const written = await putObject(client, objectPath(list.path, fileName), text, etag);
    if (!written.ok) return written;
    return reread(list, fileName, draft.uid, taskId(list.id, fileName, draft.uid));
  }

  /** The parent's uid, checked to live in the same list. */
  async function parentUidFor(parentId: string, listId: string): Promise<Result<string>> {
    const address = decomposerId(parentId);
    if (!address) return err(parentNotFound(parentId));
    if (address.listId !== listId) {
      return err(
        validation(`Tâche parente ${parentId} dans une autre liste`, {
          userMessage: "Une sous-tâche doit être rangée dans la même liste que sa tâche parente.",
        }),
      );
    }
    const parent = await loadTask(parentId);
    return parent.ok ? ok(parent.value.todo.uid) : err(parentNotFound(parentId));
  }

  async function toTaskList(list: CalDavCalendar): Promise<TaskList> {
    const stored = await loadList(list);
    const taskCount = stored.ok ? tasksOf(list, stored.value).filter((t) => isOpen(t.status) && t.parentId === null).length : 0;
    return {
      id: list.id,
      name: list.displayName,
      color: list.color ?? couleurDeListe(list.displayName),
      shared: list.shared,
      taskCount,
    };
  }

  return {
    async listLists() {
      const found = await rediscover();
      if (!found.ok) return found;
      return ok(await Promise.all(found.value.map(toTaskList)));
    },

    async listTasks(query: TaskQuery): Promise<Result<Page<Task>>> {
      let lists: CalDavCalendar[];
      if (query.listId !== undefined) {
        const list = await listFor(query.listId);
        if (!list.ok) return list;
        lists = [list.value];
      } else {
        const known = cache ? ok(cache) : await rediscover();
        if (!known.ok) return known;
        lists = known.value;
      }
      // A list that fails contributes nothing; the others still show.
      const loaded = await Promise.all(lists.map(async (list) => ({ list, stored: await loadList(list) })));
      const all = loaded.flatMap(({ list, stored }) => (stored.ok ? tasksOf(list, stored.value) : []));
      const search = query.search?.trim() ?? "";
      const matching = all.filter((task) => {
        if (search === "" ? task.parentId !== null : !matchesAllWords(`${task.title} ${task.notes ?? ""}`, search)) return false;
        if (query.priority !== undefined && task.priority !== query.priority) return false;
        if (query.status === "open" ? !isOpen(task.status) : query.status !== undefined && task.status !== query.status) {
          return false;
        }
        if (query.dueBefore !== undefined && !(task.dueAt !== null && Date.parse(task.dueAt) < Date.parse(query.dueBefore))) {
          return false;
        }
        return true;
      });
      matching.sort(compareTasks);
      const offset = /^\d+$/.test(query.cursor ?? "") ? Number(query.cursor) : 0;
      const limit = query.limit !== undefined && query.limit > 0 ? Math.floor(query.limit) : DEFAULT_LIMIT;
      const items = matching.slice(offset, offset + limit);
      const next = offset + items.length;
      return ok({ items, nextCursor: next < matching.length ? String(next) : null, total: matching.length });
    },

    async getTask(id) {
      const located = await locate(id);
      if (!located.ok) return located;
      return reread(located.value.list, located.value.address.fileName, located.value.address.uid, id);
    },

    async createTask(input) {
      const title = input.title.trim();
      if (title === "") return err(blankTitle());
      const list = await listFor(input.listId);
      if (!list.ok) return list;
      const allowed = writable(list.value);
      if (!allowed.ok) return allowed;
      let parentUid: string | null = null;
      if (input.parentId !== undefined) {
        const parent = await parentUidFor(input.parentId, list.value.id);
        if (!parent.ok) return parent;
        parentUid = parent.value;
      }
      const uid = newUid();
      const draft: ICalTodoDraft = {
        uid,
        summary: title,
        description: input.notes ?? null,
        status: "NEEDS-ACTION",
        priority: PRIORITY_NUMBER[input.priority ?? "none"],
        due: input.dueAt ?? null,
        dueAllDay: false,
        completed: null,
        percentComplete: null,
        parentUid,
        recurrenceRule: input.recurrenceRule ?? null,
        reminders: [],
        assignee: input.assigneeId ?? null,
        origin: input.origin ? todoOriginOf(input.origin) : null,
        created: now().toISOString(),
        sequence: 0,
        timeZone: zone(),
      };
      return ecrire(list.value, `${uid}.ics`, draft, [], null);
    },

    async updateTask(id, patch: Partial<TaskInput>) {
      // The contract's null clears a field; an absent one keeps it.
      const changes = patch as Partial<Omit<TaskInput, "parentId" | "origin">> & {
        readonly parentId?: string | null;
        readonly origin?: TaskOrigin | null;
      };
      if (changes.title !== undefined && changes.title.trim() === "") return err(blankTitle());
      const loaded = await loadTask(id);
      if (!loaded.ok) return loaded;
      const { list, fileName, todo, neighbours, etag, timeZones } = loaded.value;
      let parentUid = todo.parentUid;
      if (changes.parentId === null) parentUid = null;
      else if (changes.parentId !== undefined) {
        const parent = await parentUidFor(changes.parentId, list.id);
        if (!parent.ok) return parent;
        parentUid = parent.value;
      }
      const current = draftFromTodo(todo, zone());
      const draft: ICalTodoDraft = {
        ...current,
        summary: changes.title?.trim() ?? current.summary,
        description: changes.notes !== undefined ? changes.notes : current.description,
        ...("dueAt" in changes ? { due: changes.dueAt ?? null, dueAllDay: false } : {}),
        priority: changes.priority !== undefined ? PRIORITY_NUMBER[changes.priority] : current.priority,
        recurrenceRule: "recurrenceRule" in changes ? (changes.recurrenceRule ?? null) : current.recurrenceRule,
        assignee: "assigneeId" in changes ? (changes.assigneeId ?? null) : current.assignee,
        parentUid,
        origin: changes.origin === null ? null : changes.origin !== undefined ? todoOriginOf(changes.origin) : current.origin,
        sequence: todo.sequence + 1,
      };
      return ecrire(list, fileName, draft, neighbours, etag, timeZones);
    },

    async setStatus(id, status) {
      const loaded = await loadTask(id);
      if (!loaded.ok) return loaded;
      const { list, fileName, todo, neighbours, etag, timeZones } = loaded.value;
      // A finished task carries the three coherent marks.
      const marks =
        status === "done"
          ? { completed: todo.completed ?? now().toISOString(), percentComplete: 100 }
          : status === "todo"
            ? { completed: null, percentComplete: 0 }
            : { completed: null, percentComplete: todo.percentComplete };
      const draft: ICalTodoDraft = {
        ...draftFromTodo(todo, zone()),
        status: TODO_STATUS_OF[status],
        ...marks,
        sequence: todo.sequence + 1,
      };
      return ecrire(list, fileName, draft, neighbours, etag, timeZones);
    },

    async deleteTask(id) {
      const loaded = await loadTask(id);
      if (!loaded.ok) return loaded;
      const { list, fileName, neighbours, etag, timeZones } = loaded.value;
      const allowed = writable(list);
      if (!allowed.ok) return allowed;
      const path = objectPath(list.path, fileName);
      const [first, ...others] = neighbours;
      if (!first) return deleteObject(client, path, etag);
      const text = buildTodoCalendar(
        { ...draftFromTodo(first), dtstamp: now().toISOString() },
        others.map((todo) => draftFromTodo(todo)),
        timeZones,
      );
      const written = await putObject(client, path, text, etag);
      return written.ok ? ok() : written;
    },

    async createList(name, color) {
      const trimmedName = name.trim();
      if (trimmedName === "") {
        return err(validation("Nom de liste vide", { userMessage: "Une liste de tâches a besoin d’un nom." }));
      }
      const segment = segmentPourListe(trimmedName, newUid().slice(0, 8));
      const created = await createTaskListCollection(client, segment, trimmedName, color ?? null);
      if (!created.ok) return created;
      const found = await rediscover();
      if (!found.ok) return found;
      const list = found.value.find((l) => l.id === segment);
      if (!list) {
        return err(
          upstreamUnavailable(`Liste ${segment} créée mais absente`, {
            userMessage: "La liste a été créée mais le serveur ne la renvoie pas encore.",
          }),
        );
      }
      return ok({
        id: list.id,
        name: list.displayName,
        color: list.color ?? (color?.trim() || couleurDeListe(list.displayName)),
        shared: list.shared,
        taskCount: 0,
      });
    },
  };
}
