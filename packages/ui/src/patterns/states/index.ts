export { StateAction, type StateActionProps, type StateActionSpec } from "./state-action";
export { LoadingState, type LoadingStateProps } from "./loading-state";
export { EmptyState, type EmptyStateProps } from "./empty-state";
export { ERROR_STATE_FALLBACK, ErrorState, type ErrorStateProps } from "./error-state";
export { ComingSoon, type ComingSoonProps } from "./coming-soon";
