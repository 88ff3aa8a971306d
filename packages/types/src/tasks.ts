// Tasks and task lists.
import type { Id, IsoDateTime, PageQuery } from "./primitives";

/** A task is open when it is `todo` or `in_progress`. */
export type TaskStatus = "todo" | "in_progress" | "done" | "cancelled";

/** In rising order. */
export const TASK_PRIORITIES = ["none", "low", "normal", "high", "urgent"] as const;
export type TaskPriority = (typeof TASK_PRIORITIES)[number];

export type TaskOriginKind = "manual" | "email" | "event" | "ai";

export interface TaskOrigin {
  readonly kind: TaskOriginKind;
  readonly refId?: Id;
  readonly label?: string;
}

export interface Task {
  readonly id: Id;
  readonly listId: Id;
  readonly parentId: Id | null;
  readonly title: string;
  readonly notes?: string;
  readonly status: TaskStatus;
  readonly priority: TaskPriority;
  readonly dueAt: IsoDateTime | null;
  readonly completedAt: IsoDateTime | null;
  readonly assigneeId: Id | null;
  readonly recurrenceRule: string | null;
  readonly reminders: readonly IsoDateTime[];
  readonly subtaskIds: readonly Id[];
  readonly origin?: TaskOrigin;
  readonly createdAt: IsoDateTime;
  readonly updatedAt: IsoDateTime;
}

export interface TaskList {
  readonly id: Id;
  readonly name: string;
  readonly color: string;
  readonly shared: boolean;
  /** Open root tasks. */
  readonly taskCount: number;
}

export interface TaskQuery extends PageQuery {
  readonly listId?: Id;
  /** "open" means `todo` and `in_progress` together. */
  readonly status?: TaskStatus | "open";
  readonly priority?: TaskPriority;
  readonly dueBefore?: IsoDateTime;
  readonly search?: string;
}
