// Document editing in the server's own editors, over its direct-editing interface.
export * from "./service";
