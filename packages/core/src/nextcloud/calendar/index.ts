// The calendar service over CalDAV: recurrence expansion, free slots and the domain conversion.
export * from "./recurrence";
export * from "./free-slots";
export * from "./events";
export * from "./service";
