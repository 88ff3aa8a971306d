// The recent-activity feed, newest first.
import type { ActivityItem, Result } from "@norvel/types";

export interface ActivityService {
  recent(limit?: number): Promise<Result<readonly ActivityItem[]>>;
}
