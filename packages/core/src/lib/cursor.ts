// Turns a list a service has read and sorted in memory into one page with an opaque cursor.
// The cursor carries a fingerprint of its query: a foreign one yields the first page, never a random one.
import type { Page, PageQuery } from "@norvel/types";

export interface DecodedCursor {
  readonly offset: number;
  readonly fingerprint: string;
}

export interface PaginateOptions {
  /** Imposed instead of the query's own fingerprint. */
  readonly fingerprint?: string;
  readonly defaultLimit?: number;
  readonly maxLimit?: number;
  /** The total known to the service when it differs from the number of items given. */
  readonly total?: number;
}

export const DEFAULT_PAGE_LIMIT = 50;
export const MAX_PAGE_LIMIT = 200;

/** Key order never changes the serialisation. */
function stableSerialise(value: unknown): string {
  if (value === null || value === undefined) return "null";
  if (typeof value === "bigint") return value.toString();
  if (Array.isArray(value)) return `[${value.map(stableSerialise).join(",")}]`;
  if (typeof value === "object") {
    const entries = Object.entries(value as Record<string, unknown>)
      .filter(([, v]) => v !== undefined)
      .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
    return `{${entries.map(([k, v]) => `${JSON.stringify(k)}:${stableSerialise(v)}`).join(",")}}`;
  }
  return JSON.stringify(value) ?? "null";
}

/** FNV-1a over 32 bits: detects a cursor that left its query; it is no protection. */
export function fingerprint(value: unknown): string {
  const text = stableSerialise(value);
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, "0");
}

export function fingerprintQuery(query: object): string {
  const { cursor: _cursor, ...rest } = query as { cursor?: unknown };
  return fingerprint(rest);
}

export function encodeCursor(cursor: DecodedCursor): string {
  const bytes = new TextEncoder().encode(`${cursor.offset}.${cursor.fingerprint}`);
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

const BASE64URL = /^[A-Za-z0-9_-]*$/;
const DECIMAL = /^[0-9]+$/;

function fromBase64Url(text: string): string | undefined {
  if (!BASE64URL.test(text)) return undefined;
  try {
    const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/").padEnd(Math.ceil(text.length / 4) * 4, "="));
    const bytes = Uint8Array.from(binary, (ch) => ch.charCodeAt(0));
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return undefined;
  }
}

export function decodeCursor(text: string | null | undefined): DecodedCursor | undefined {
  if (!text) return undefined;
  const decoded = fromBase64Url(text);
  if (decoded === undefined) return undefined;
  const dot = decoded.indexOf(".");
  if (dot <= 0) return undefined;
  const digits = decoded.slice(0, dot);
  const mark = decoded.slice(dot + 1);
  if (!DECIMAL.test(digits) || mark === "") return undefined;
  const offset = Number(digits);
  if (!Number.isSafeInteger(offset)) return undefined;
  return { offset, fingerprint: mark };
}

export function clampLimit(limit: number | null | undefined, options?: PaginateOptions): number {
  const fallback = options?.defaultLimit ?? DEFAULT_PAGE_LIMIT;
  const ceiling = options?.maxLimit ?? MAX_PAGE_LIMIT;
  // Below 1, a page would be empty with a cursor to the same place: a caller would loop forever.
  if (limit == null || !Number.isFinite(limit) || limit < 1) return Math.min(fallback, ceiling);
  return Math.min(Math.floor(limit), ceiling);
}

export function paginate<T>(items: readonly T[], query: PageQuery, options?: PaginateOptions): Page<T> {
  const mark = options?.fingerprint ?? fingerprintQuery(query);
  const limit = clampLimit(query.limit, options);
  const cursor = decodeCursor(query.cursor);
  const offset = cursor && cursor.fingerprint === mark ? Math.min(cursor.offset, items.length) : 0;
  const page = items.slice(offset, offset + limit);
  const end = offset + page.length;
  return {
    items: page,
    nextCursor: end < items.length ? encodeCursor({ offset: end, fingerprint: mark }) : null,
    total: options?.total ?? items.length,
  };
}
