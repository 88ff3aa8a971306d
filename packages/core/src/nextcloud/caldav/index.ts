// The page's CalDAV layer: its XML reader, the multistatus unpacker, path functions and requests.
export * from "./xml";
export * from "./multistatus";
export * from "./requests";
