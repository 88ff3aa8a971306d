export * from "./errors";
export * from "./storage/file-kind";
export * from "./ports";
export * from "./lib/text";
export * from "./lib/score";
export * from "./lib/cursor";
export * from "./nextcloud/config";
export * from "./nextcloud/client";
