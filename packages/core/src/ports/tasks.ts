// Task lists and tasks.
import type { Id, IsoDateTime, Page, Result, Task, TaskList, TaskOrigin, TaskPriority, TaskQuery, TaskStatus } from "@norvel/types";

export interface TaskInput {
  readonly listId: Id;
  /** Makes it a sub-task. */
  readonly parentId?: Id;
  readonly title: string;
  readonly notes?: string;
  readonly priority?: TaskPriority;
  readonly dueAt?: IsoDateTime | null;
  readonly assigneeId?: Id | null;
  readonly recurrenceRule?: string | null;
  readonly origin?: TaskOrigin;
}

export interface TasksService {
  listLists(): Promise<Result<readonly TaskList[]>>;
  listTasks(query: TaskQuery): Promise<Result<Page<Task>>>;
  getTask(taskId: Id): Promise<Result<Task>>;
  createTask(input: TaskInput): Promise<Result<Task>>;
  updateTask(taskId: Id, patch: Partial<TaskInput>): Promise<Result<Task>>;
  /** `done` records `completedAt`. */
  setStatus(taskId: Id, status: TaskStatus): Promise<Result<Task>>;
  deleteTask(taskId: Id): Promise<Result<void>>;
  createList(name: string, color?: string): Promise<Result<TaskList>>;
}
