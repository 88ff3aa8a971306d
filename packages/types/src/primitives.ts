// The page's lowest layer: identifiers, dates, sizes, pages, results and the error value.
// It depends on nothing; an expected failure is a value here, never a thrown error.

/** Opaque text identifier; only the producing service interprets it. */
export type Id = string;

/** ISO 8601 date and time in UTC, as text. Contracts never carry a Date. */
export type IsoDateTime = string;

/** A size in bytes. */
export type Bytes = number;

export interface Page<T> {
  readonly items: readonly T[];
  /** Opaque; null on the last page. */
  readonly nextCursor: string | null;
  readonly total?: number;
}

export interface PageQuery {
  /** Absent or null: the first page. */
  readonly cursor?: string | null;
  readonly limit?: number;
}

export const ERROR_CODES = [
  "unauthorized",
  "forbidden",
  "not_found",
  "conflict",
  "quota_exceeded",
  "validation",
  "rate_limited",
  "upstream_unavailable",
  "not_implemented",
  "network",
  "cancelled",
  "unknown",
] as const;

export type ErrorCode = (typeof ERROR_CODES)[number];

export interface AppError {
  readonly code: ErrorCode;
  /** Technical text for logs, never shown as such. */
  readonly message: string;
  /** A French sentence ready to show. */
  readonly userMessage?: string;
  readonly details?: Readonly<Record<string, unknown>>;
  readonly cause?: unknown;
}

/** The optional fields of an `AppError`, taken by every constructor. */
export interface ErrorExtra {
  readonly userMessage?: string;
  readonly details?: Readonly<Record<string, unknown>>;
  readonly cause?: unknown;
}

export interface Ok<T> {
  readonly ok: true;
  readonly value: T;
}

export interface Err<E> {
  readonly ok: false;
  readonly error: E;
}

export type Result<T, E = AppError> = Ok<T> | Err<E>;

export function ok(): Ok<void>;
export function ok<T>(value: T): Ok<T>;
export function ok<T>(value?: T): Ok<T | undefined> {
  return { ok: true, value };
}

export function err<E = AppError>(error: E): Err<E> {
  return { ok: false, error };
}

/** The extra fields come after code and message and can never replace them. */
export function appError(code: ErrorCode, message: string, extra?: ErrorExtra): AppError {
  const error: { -readonly [K in keyof AppError]: AppError[K] } = { code, message };
  if (extra?.userMessage !== undefined) error.userMessage = extra.userMessage;
  if (extra?.details !== undefined) error.details = extra.details;
  if (extra && "cause" in extra) error.cause = extra.cause;
  return error;
}

export const CAPABILITIES = [
  "mail.read",
  "mail.send",
  "mail.folders",
  "mail.search",
  "cloud.browse",
  "cloud.upload",
  "cloud.share",
  "cloud.trash",
  "cloud.versions",
  "calendar.read",
  "calendar.write",
  "calendar.invite",
  "tasks.read",
  "tasks.write",
  "tasks.share",
  "contacts.read",
  "contacts.write",
  "search.federated",
  "search.semantic",
  "ai.chat",
  "ai.tools",
  "ai.embeddings",
] as const;

/** What the current backend really serves; screens hide what is absent. */
export type Capability = (typeof CAPABILITIES)[number];

/** The family of a file as the user sees it. A type only: the kit's icon table is keyed by it. */
export type FileKind =
  | "folder"
  | "document"
  | "spreadsheet"
  | "presentation"
  | "pdf"
  | "image"
  | "video"
  | "audio"
  | "archive"
  | "code"
  | "text"
  | "other";
