export * from "./errors";
export * from "./storage/file-kind";
export * from "./ports";
