// The recent-activity feed.
import type { NavigationTarget } from "./navigation";
import type { Id, IsoDateTime } from "./primitives";

export type ActivityKind =
  | "email_received"
  | "email_sent"
  | "file_created"
  | "file_modified"
  | "file_deleted"
  | "file_shared"
  | "event_created"
  | "event_updated"
  | "task_created"
  | "task_completed"
  | "contact_created"
  | "ai_action";

export interface ActivityItem {
  readonly id: Id;
  readonly kind: ActivityKind;
  readonly title: string;
  readonly subtitle?: string;
  readonly actorName: string;
  readonly at: IsoDateTime;
  readonly target: NavigationTarget;
}
