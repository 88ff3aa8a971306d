// Where the demonstration assembly is loaded from, on demand: it is not part of the first script.
import type { Services } from "@norvel/core";

/** FIXME: null until the demonstration assembly exists; the session then says so. */
export async function loadDemoServices(): Promise<(() => Services) | null> {
  return null;
}

export const DEMO_UNAVAILABLE_TEXT = "Le mode démonstration n’est pas encore disponible dans cette version.";
