// Where the demonstration assembly is loaded from, on demand: neither its data nor its assistant
// is part of the first script.
import type { Services } from "@norvel/core";

export async function loadDemoServices(): Promise<(() => Services) | null> {
  try {
    const demo = await import("@norvel/core/demo");
    return () => demo.createDemoServices();
  } catch (error) {
    console.error("Le mode démonstration n’a pas pu être chargé", error);
    return null;
  }
}

export const DEMO_UNAVAILABLE_TEXT = "Le mode démonstration n’a pas pu être chargé. Rechargez la page et réessayez.";
