// The container that the session hands to the application, built once per session and never changed.
import type { Capability } from "@norvel/types";
import type { ActivityService } from "./activity";
import type { AiService } from "./ai";
import type { AuthService } from "./auth";
import type { CalendarService } from "./calendar";
import type { CloudService } from "./cloud";
import type { ContactsService } from "./contacts";
import type { DocumentsService } from "./documents";
import type { MailService } from "./mail";
import type { SearchService } from "./search";
import type { TasksService } from "./tasks";

export interface Services {
  readonly auth: AuthService;
  readonly mail: MailService;
  readonly cloud: CloudService;
  readonly documents: DocumentsService;
  readonly calendar: CalendarService;
  readonly tasks: TasksService;
  readonly contacts: ContactsService;
  readonly search: SearchService;
  readonly activity: ActivityService;
  readonly ai: AiService;
  readonly capabilities: ReadonlySet<Capability>;
  /** The server's host name, or "Données de démonstration". */
  readonly backendLabel: string;
  readonly isDemo: boolean;
}
