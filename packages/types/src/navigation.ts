// Places in the application, as records point to them. The navigation store itself lives in src/app.
import type { Id } from "./primitives";

export type ModuleId =
  | "home"
  | "mail"
  | "cloud"
  | "calendar"
  | "tasks"
  | "contacts"
  | "photos"
  | "docs"
  | "pdf"
  | "ai"
  | "settings";

export interface NavigationTarget {
  readonly module: ModuleId;
  /** The item to select in that module. */
  readonly entityId?: Id;
  readonly params?: Readonly<Record<string, string>>;
}
