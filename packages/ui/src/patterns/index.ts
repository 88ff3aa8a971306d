export * from "./page-header";
export * from "./section";
export * from "./key-value-list";
export * from "./status-dot";
export * from "./states";
export * from "./split-view";
