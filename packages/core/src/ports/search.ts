// Federated search and one provider per domain.
import type { Result, SearchDomain, SearchHit, SearchQuery, SearchResults } from "@norvel/types";

export interface SearchService {
  search(query: SearchQuery): Promise<Result<SearchResults>>;
  /** From memory only (commands and recent searches), never a server request. */
  suggest(text: string): Promise<Result<readonly SearchHit[]>>;
}

/** Throws when its service fails (the domain then counts as degraded); honours the query's signal. */
export interface SearchProvider {
  readonly domain: SearchDomain;
  search(query: SearchQuery): Promise<readonly SearchHit[]>;
}
