// Which tasks a view shows, and under which heading.
import type { Task } from "@norvel/types";
import type { ReferenceTimes } from "../../app/reference-times";
import type { TaskView } from "./texts";

export type GroupKey = "late" | "today" | "later" | "undated";

export const GROUP_ORDER: readonly GroupKey[] = ["late", "today", "later", "undated"];

function due(task: Task): number | null {
  if (task.dueAt === null) return null;
  const at = Date.parse(task.dueAt);
  return Number.isNaN(at) ? null : at;
}

export function shownIn(view: TaskView, tasks: readonly Task[], times: ReferenceTimes): Task[] {
  if (view === "all" || view === "done") return [...tasks];
  const limit = view === "late" ? times.now.getTime() - 1 : view === "today" ? times.endOfToday.getTime() : times.endOfWeek.getTime();
  return tasks.filter((task) => {
    const at = due(task);
    return at !== null && at <= limit;
  });
}

export function groupKey(task: Task, times: ReferenceTimes): GroupKey {
  const at = due(task);
  if (at === null) return "undated";
  if (at < times.now.getTime()) return "late";
  if (at <= times.endOfToday.getTime()) return "today";
  return "later";
}

/** The non-empty groups in their order, each in the service's order. */
export function groupsOf(tasks: readonly Task[], times: ReferenceTimes): { key: GroupKey; tasks: Task[] }[] {
  const by = new Map<GroupKey, Task[]>(GROUP_ORDER.map((k) => [k, []]));
  for (const task of tasks) by.get(groupKey(task, times))!.push(task);
  return GROUP_ORDER.map((key) => ({ key, tasks: by.get(key)! })).filter((g) => g.tasks.length > 0);
}
