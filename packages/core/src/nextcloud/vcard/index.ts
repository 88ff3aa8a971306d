// vCard reader (3.0 and 4.0) and writer (3.0 only: what the server, mail clients and phones all accept).
export * from "./labels";
export * from "./read";
export * from "./write";
