export * from "./paths";
export * from "./bodies";
export * from "./methods";
export * from "./chunked";
