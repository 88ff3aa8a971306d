// iCalendar (RFC 5545) reader and writer for what the suite and the server exchange.
export * from "./lines";
export * from "./time";
export * from "./events";
export * from "./writer";
