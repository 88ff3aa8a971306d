// The one export of the test server's store that a TypeScript test reads.

/** The type the server stores for a file of that name. */
export function mimeOf(name: string): string;
