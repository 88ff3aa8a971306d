// One function per WebDAV method over the session's client. Paths come in decoded and leave encoded;
// listings are checked for a multistatus element, so a stray HTML page never reads as an empty folder.
import { appError, err, ok, type Result } from "@norvel/types";
import type { DavBody, DavRequest, NextcloudClient } from "../client";
import { multiStatusReader, type DavEntry } from "../propfind";
import { buildPropfindBody, buildProppatchBody, DAV_ROOT, FILE_PROPS, XML_CONTENT_TYPE } from "./bodies";
import { encodeDavPath } from "./paths";

export type DavDepth = "0" | "1" | "infinity";

export interface DavCallOptions {
  readonly signal?: AbortSignal;
  readonly timeoutMs?: number;
}

export interface ListingOptions extends DavCallOptions {
  /**
   * Sees a listing's entries read so far while the answer still arrives, the same growing list
   * that a success answers in the end (absent from a failure).
   */
  readonly onRead?: (entries: readonly DavEntry[]) => void;
}

export interface WriteOptions extends DavCallOptions {
  /** Further headers, such as the Destination of an upload collection or its chunks. */
  readonly headers?: Readonly<Record<string, string>>;
}

export interface PutOptions extends WriteOptions {
  readonly contentType?: string;
  readonly onProgress?: (transferred: number, total: number) => void;
  /** Sends "If-None-Match: *": the server refuses (412, a `conflict`) instead of replacing a file. */
  readonly createOnly?: boolean;
  /** The local file's modification time (milliseconds since 1970), kept by the server. */
  readonly lastModified?: number;
}

export interface TransferOptions extends WriteOptions {
  readonly overwrite?: boolean;
}

export const PUT_TIMEOUT_MS = 300_000;

const MULTISTATUS = /<([A-Za-z_][\w.-]*:)?multistatus/i;

function send(
  client: NextcloudClient,
  method: string,
  path: string,
  options: DavCallOptions,
  extra: Pick<DavRequest, "body" | "headers" | "onText"> = {},
): ReturnType<NextcloudClient["request"]> {
  return client.request({
    method,
    path: encodeDavPath(path),
    ...extra,
    ...(options.signal ? { signal: options.signal } : {}),
    ...(options.timeoutMs !== undefined ? { timeoutMs: options.timeoutMs } : {}),
  });
}

async function listing(
  client: NextcloudClient,
  method: string,
  path: string,
  headers: Readonly<Record<string, string>>,
  body: string,
  options: ListingOptions,
): Promise<Result<DavEntry[]>> {
  // Read while it arrives: most of a large folder is read before its last bytes are in.
  const reader = multiStatusReader(options.onRead);
  const answer = await send(client, method, path, options, { headers, body, onText: reader.feed });
  if (!answer.ok) return answer;
  if (!MULTISTATUS.test(answer.value.text)) {
    return err(
      appError("upstream_unavailable", `Réponse non conforme sur ${path}`, {
        userMessage: "Le serveur NorvelCloud a renvoyé une réponse inattendue.",
        details: { status: answer.value.status },
      }),
    );
  }
  return ok(reader.finish(answer.value.text));
}

function nothing(answer: Awaited<ReturnType<NextcloudClient["request"]>>): Result<void> {
  return answer.ok ? ok() : answer;
}

export function propfind(
  client: NextcloudClient,
  path: string,
  depth: DavDepth = "1",
  props: readonly string[] = FILE_PROPS,
  options: ListingOptions = {},
): Promise<Result<DavEntry[]>> {
  const headers = { Depth: depth, "Content-Type": XML_CONTENT_TYPE };
  return listing(client, "PROPFIND", path, headers, buildPropfindBody(props), options);
}

export function report(client: NextcloudClient, path: string, body: string, options: DavCallOptions = {}): Promise<Result<DavEntry[]>> {
  return listing(client, "REPORT", path, { Depth: "0", "Content-Type": XML_CONTENT_TYPE }, body, options);
}

export function search(client: NextcloudClient, body: string, options: DavCallOptions = {}): Promise<Result<DavEntry[]>> {
  return listing(client, "SEARCH", DAV_ROOT, { "Content-Type": XML_CONTENT_TYPE }, body, options);
}

export async function mkcol(client: NextcloudClient, path: string, options: WriteOptions = {}): Promise<Result<void>> {
  return nothing(await send(client, "MKCOL", path, options, options.headers ? { headers: options.headers } : {}));
}

/** Below this a time is no real file's: the server refuses it (its first day after 1970). */
const EARLIEST_MTIME_S = 86_400;

/**
 * "X-OC-Mtime" in whole seconds, as the server keeps times; nothing for an absent or implausible
 * time, which the server would refuse with the whole request.
 */
export function mtimeHeader(lastModified: number | undefined): Record<string, string> {
  if (lastModified === undefined || !Number.isFinite(lastModified)) return {};
  const seconds = Math.floor(lastModified / 1000);
  return seconds > EARLIEST_MTIME_S ? { "X-OC-Mtime": String(seconds) } : {};
}

export async function proppatch(
  client: NextcloudClient,
  path: string,
  properties: Readonly<Record<string, string>>,
  options: DavCallOptions = {},
): Promise<Result<void>> {
  const body = buildProppatchBody(properties);
  return nothing(await send(client, "PROPPATCH", path, options, { headers: { "Content-Type": XML_CONTENT_TYPE }, body }));
}

function sizeOf(body: DavBody): number {
  if (typeof body === "string") return body.length;
  if (body instanceof Blob) return body.size;
  return body.byteLength;
}

/**
 * What the server says of a file it has just stored. The server answers every PUT it kept and
 * every chunk assembly with the file's id and entity tag (apps/dav/lib/Connector/Sabre/File.php,
 * apps/dav/lib/Upload/ChunkingPlugin.php): an answer without them is no proof that it kept it.
 */
export interface StoredFile {
  readonly fileId: string | null;
  readonly etag: string | null;
}

export function storedFileOf(headers: Headers): StoredFile {
  const present = (value: string | null) => (value === null || value.trim() === "" ? null : value.trim());
  return { fileId: present(headers.get("OC-FileId")), etag: present(headers.get("OC-ETag")) ?? present(headers.get("ETag")) };
}

export function isStored(stored: StoredFile): boolean {
  return stored.fileId !== null && stored.etag !== null;
}

/** As `put`, answering what the server said of the file it stored. */
export async function putFile(client: NextcloudClient, path: string, body: DavBody, options: PutOptions = {}): Promise<Result<StoredFile>> {
  // Only asked for when someone listens: a web view may answer a Blob's size by a round trip to
  // the process that holds its bytes, waiting behind their copy there.
  const total = options.onProgress ? sizeOf(body) : 0;
  const headers: Record<string, string> = { ...options.headers, ...mtimeHeader(options.lastModified) };
  if (options.contentType) headers["Content-Type"] = options.contentType;
  if (options.createOnly) headers["If-None-Match"] = "*";
  options.onProgress?.(0, total);
  const answer = await send(client, "PUT", path, { ...options, timeoutMs: options.timeoutMs ?? PUT_TIMEOUT_MS }, { headers, body });
  if (!answer.ok) return answer;
  options.onProgress?.(total, total);
  return ok(storedFileOf(answer.value.headers));
}

/** Progress only before and after: the injected fetch tells nothing of the bytes in flight. */
export async function put(client: NextcloudClient, path: string, body: DavBody, options: PutOptions = {}): Promise<Result<void>> {
  const stored = await putFile(client, path, body, options);
  return stored.ok ? ok() : stored;
}

export async function davDelete(client: NextcloudClient, path: string, options: DavCallOptions = {}): Promise<Result<void>> {
  return nothing(await send(client, "DELETE", path, options));
}

function transferred(method: "MOVE" | "COPY") {
  return async (client: NextcloudClient, from: string, to: string, options: TransferOptions = {}): Promise<Result<StoredFile>> => {
    const headers = {
      ...options.headers,
      Destination: client.url(encodeDavPath(to)),
      Overwrite: options.overwrite ? "T" : "F",
    };
    const answer = await send(client, method, from, options, { headers });
    return answer.ok ? ok(storedFileOf(answer.value.headers)) : answer;
  };
}

function transfer(method: "MOVE" | "COPY") {
  const run = transferred(method);
  return async (client: NextcloudClient, from: string, to: string, options: TransferOptions = {}): Promise<Result<void>> => {
    const done = await run(client, from, to, options);
    return done.ok ? ok() : done;
  };
}

/** As `move`, answering what the server said of the file at the destination (a chunk assembly). */
export const moveFile = transferred("MOVE");
export const move = transfer("MOVE");
export const copy = transfer("COPY");
