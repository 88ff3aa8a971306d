// The task service over CalDAV task lists.
export * from "./ids";
export * from "./service";
