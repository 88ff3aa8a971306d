// The query layer: the only way screens read and change server data.
export { queryKeys } from "./keys";
export { NorvelQueryError, messageOf, messageWithReasonOf, serverReasonOf, unwrap } from "./bridge";
export { createQueryClient, shouldRetryQuery, QUERY_GC_TIME_MS, QUERY_MAX_RETRIES, QUERY_STALE_TIME_MS } from "./client";
export { useMailFolders, useMailMessage, useMailMutations, useMailThread, useMailThreads, usePrefetchMailThread } from "./mail";
export type { CloudListPages } from "./cloud";
export {
  useCloudBreadcrumb,
  useCloudList,
  useCloudListPages,
  useCloudMutations,
  useDocumentActions,
  useDocumentsSupport,
  useShareMutations,
  useShares,
  useStorageUsage,
} from "./cloud";
export {
  useCalendarMutations,
  useCalendars,
  useContact,
  useContactMutations,
  useContacts,
  useEvents,
  useFreeSlots,
  useTaskLists,
  useTaskMutations,
  useTasks,
} from "./agenda";
export { useRecentActivity } from "./activity";
