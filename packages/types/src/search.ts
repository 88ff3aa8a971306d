// Search hits and the federated search's query and answer.
import type { NavigationTarget } from "./navigation";
import type { Id, IsoDateTime } from "./primitives";

export type SearchDomain = "action" | "email" | "file" | "contact" | "event" | "task" | "document";

export interface SearchHit {
  readonly id: Id;
  readonly domain: SearchDomain;
  readonly title: string;
  readonly subtitle?: string;
  readonly snippet?: string;
  readonly date?: IsoDateTime;
  readonly icon?: string;
  /** Between 0 and 1, comparable across domains. */
  readonly score: number;
  readonly target: NavigationTarget;
}

export interface SearchQuery {
  readonly text: string;
  readonly domains?: readonly SearchDomain[];
  readonly limitPerDomain?: number;
  readonly signal?: AbortSignal;
  /**
   * For a caller still showing the results: a domain past its time limit is not stopped but
   * listened to a while longer, and each one that answers then brings the results as they stand.
   */
  readonly onLate?: (results: SearchResults) => void;
}

export interface SearchResults {
  readonly query: string;
  readonly hits: readonly SearchHit[];
  readonly degraded: readonly SearchDomain[];
  readonly tookMs: number;
}
