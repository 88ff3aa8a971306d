export { TasksModule } from "./TasksModule";
export { parseQuickTask, type ParsedTask } from "./quick-parse";
