// The query cache of one session: a desktop program stays open for hours, so nothing refetches on
// focus; refusals that another attempt cannot change are never retried.
import { QueryClient, notifyManager } from "@tanstack/react-query";
import type { ErrorCode } from "@norvel/types";
import { NorvelQueryError } from "./bridge";

export const QUERY_STALE_TIME_MS = 15_000;
export const QUERY_GC_TIME_MS = 300_000;
/** Attempts after the first. */
export const QUERY_MAX_RETRIES = 2;

const FINAL_CODES: ReadonlySet<ErrorCode> = new Set(["unauthorized", "forbidden", "not_found"]);

/** The cache's retry predicate; `failureCount` counts the failures before this one (0 after the first). */
export function shouldRetryQuery(failureCount: number, error: unknown): boolean {
  if (error instanceof NorvelQueryError && FINAL_CODES.has(error.appError.code)) return false;
  return failureCount < QUERY_MAX_RETRIES;
}

export function createQueryClient(): QueryClient {
  // Answers reach the screens before the next frame is drawn: the default timer waits behind a
  // frame being drawn, so an answer already in hand was shown one frame late.
  notifyManager.setScheduler(queueMicrotask);
  return new QueryClient({
    defaultOptions: {
      queries: {
        refetchOnWindowFocus: false,
        staleTime: QUERY_STALE_TIME_MS,
        gcTime: QUERY_GC_TIME_MS,
        retry: shouldRetryQuery,
      },
      mutations: { retry: false },
    },
  });
}
