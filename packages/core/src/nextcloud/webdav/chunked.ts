// Resumable upload of a large file: numbered chunks in an upload collection named after the file,
// then one MOVE that has the server join them. The collection on the server is the only state, so an
// interrupted upload resumes by listing what is already there. Every request names the target in
// "Destination": without it the server falls back to its older scheme, which on object storage
// copies the whole file again at the end. A proxy in front of the server that refuses a chunk for
// its size (413) gets smaller chunks, and those below the newer scheme's least part go the older way.
import { appError, err, type AppError, type Result } from "@norvel/types";
import { formatBytes } from "../../storage/file-kind";
import { refusedWith, type NextcloudClient } from "../client";
import { FILE_PROPS } from "./bodies";
import { davBaseName, encodeDavPath, joinDavPath } from "./paths";
import { davDelete, mkcol, moveFile, mtimeHeader, propfind, put, type StoredFile } from "./methods";

export const DEFAULT_CHUNK_SIZE = 10 * 1024 * 1024;
export const TRANSFER_ID_PREFIX = "norvel-";
export const ASSEMBLY_TIMEOUT_MS = 600_000;
/** New names tried when the target appears between the choice of its name and the assembly. */
export const RETARGET_ATTEMPTS = 5;
/** The smallest chunk tried when chunks are refused for their size. */
export const SMALLEST_CHUNK_SIZE = 512 * 1024;
/**
 * The newer scheme writes chunks as parts of an object storage's multipart upload, which refuses
 * at the assembly any part but the last below 5 MiB (the test server's ChunkingV2Plugin rule).
 */
export const NEWER_SCHEME_LEAST_PART = 5 * 1024 * 1024;

/**
 * The chunk size tried after `refused` was refused for its size: the largest power of two below
 * it (so that a limit of 1 MiB, nginx's default, takes chunks of 1 MiB), none below the smallest.
 */
export function smallerChunkSize(refused: number): number | undefined {
  if (refused <= SMALLEST_CHUNK_SIZE) return undefined;
  let size = SMALLEST_CHUNK_SIZE;
  while (size * 2 < refused) size *= 2;
  return size;
}

/** Even the smallest chunks refused for their size. */
export function refusedEvenInSmallChunks(refusal: AppError, size: number): AppError {
  return appError("validation", `Envoi refusé pour sa taille, même en morceaux de ${size} octets : ${refusal.message}`, {
    userMessage:
      `Le serveur refuse les envois de cette taille, même découpés en morceaux de ${formatBytes(size)} : ` +
      "la taille qu’il accepte par demande est trop basse pour ce fichier. Son administrateur peut la relever.",
    details: { ...refusal.details, chunkSize: size },
    cause: refusal,
  });
}

export interface ChunkSource {
  readonly size: number;
  /** Milliseconds since 1970: names the collection, and the server gives the file this time. */
  readonly lastModified?: number;
  /** Bytes from start to end, end excluded. */
  slice(start: number, end: number): Blob | Promise<Blob>;
  /** Asked before the assembly: false when the file changed while its chunks were read. */
  unchanged?(): Promise<boolean>;
}

export interface ChunkedPutInput {
  /** Decoded: "/remote.php/dav/uploads/" + the user. */
  readonly uploadsRoot: string;
  /** Decoded DAV path of the final file. */
  readonly target: string;
  readonly source: ChunkSource;
  readonly chunkSize?: number;
  readonly onProgress?: (transferred: number, total: number) => void;
  readonly signal?: AbortSignal;
  readonly newTransferId?: () => string;
  /**
   * Called when the assembly finds the target taken (the MOVE never overwrites): answers another
   * target, and the chunks already on the server are moved there without being sent again.
   */
  readonly retarget?: (taken: string) => Promise<Result<string>>;
  /** Told each smaller chunk size taken after a chunk was refused for its size. */
  readonly onSmallerChunks?: (size: number) => void;
}

/**
 * FNV-1a over code points: the same file sent to the same place always finds its collection again.
 * Chunks of another size than the usual name their collection apart: a resume compares the chunks
 * present with the lengths it expects at each number, and chunks of another size could match one
 * by its length while holding other bytes.
 */
export function transferIdFor(target: string, size: number, lastModified?: number, chunkSize = DEFAULT_CHUNK_SIZE): string {
  const text = `${target}:${size}:${lastModified === undefined ? "" : String(lastModified)}`;
  let hash = 2166136261;
  for (const character of text) {
    hash ^= character.codePointAt(0)!;
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  const sized = chunkSize === DEFAULT_CHUNK_SIZE ? "" : `-${chunkSize.toString(36)}`;
  return `${TRANSFER_ID_PREFIX}${hash.toString(16)}-${size.toString(36)}${sized}`;
}

export function changedWhileRead(): AppError {
  return appError("conflict", "Fichier modifié pendant sa lecture", {
    userMessage: "Le fichier a changé pendant son envoi : il sera envoyé de nouveau en entier.",
  });
}

function cancelledUpload(): AppError {
  return appError("cancelled", "Envoi annulé", { userMessage: "Envoi annulé." });
}

const CHUNK_NAME = /^\d+$/;

/**
 * Chunk number to length; a failed listing means no chunk yet, never a failed upload. The server
 * lists the chunks of its newer scheme by their bare number ("7"), the older ones by name ("00007").
 */
async function presentChunks(client: NextcloudClient, collection: string, signal?: AbortSignal): Promise<Map<number, number>> {
  const present = new Map<number, number>();
  const listed = await propfind(client, collection, "1", FILE_PROPS, signal ? { signal } : {});
  if (!listed.ok) return present;
  for (const entry of listed.value) {
    if (entry.resourceType === "collection") continue;
    const name = davBaseName(entry.href);
    if (!CHUNK_NAME.test(name)) continue;
    const number = Number.parseInt(name, 10);
    if (number > 0) present.set(number, entry.contentLength ?? 0);
  }
  return present;
}

async function abandon(client: NextcloudClient, collection: string): Promise<AppError> {
  await davDelete(client, collection);
  return cancelledUpload();
}

/** Chunks too small for the newer scheme go without a Destination, which the older scheme takes. */
function destination(client: NextcloudClient, target: string, chunkSize: number): Record<string, string> {
  return chunkSize < NEWER_SCHEME_LEAST_PART ? {} : { Destination: client.url(encodeDavPath(target)) };
}

async function assemble(client: NextcloudClient, collection: string, input: ChunkedPutInput): Promise<Result<StoredFile>> {
  let target = input.target;
  for (let attempt = 0; ; attempt += 1) {
    // The server takes the joined file to this MOVE's own Destination, so a new target costs no resend.
    const moved = await moveFile(client, joinDavPath(collection, ".file"), target, {
      overwrite: false,
      headers: { "OC-Total-Length": String(input.source.size), ...mtimeHeader(input.source.lastModified) },
      timeoutMs: ASSEMBLY_TIMEOUT_MS,
      ...(input.signal ? { signal: input.signal } : {}),
    });
    // Only "the target exists" (412) calls for another name; a lock or a missing folder does not.
    if (moved.ok || !refusedWith(moved.error, 412) || !input.retarget || attempt >= RETARGET_ATTEMPTS) return moved;
    const next = await input.retarget(target);
    if (!next.ok) return next;
    target = next.value;
  }
}

/**
 * Answers what the server said of the assembled file. A chunk refused for its size (413, from a
 * proxy's limit on request bodies) starts the upload again in chunks half as large or less.
 */
export async function putInChunks(client: NextcloudClient, input: ChunkedPutInput): Promise<Result<StoredFile>> {
  let chunkSize = input.chunkSize ?? DEFAULT_CHUNK_SIZE;
  for (;;) {
    const sent = await putInChunksOf(client, input, chunkSize);
    if (sent.ok || !refusedWith(sent.error, 413) || input.signal?.aborted) return sent;
    const smaller = smallerChunkSize(chunkSize);
    if (smaller === undefined) return err(refusedEvenInSmallChunks(sent.error, chunkSize));
    input.onSmallerChunks?.(smaller);
    chunkSize = smaller;
  }
}

async function putInChunksOf(client: NextcloudClient, input: ChunkedPutInput, chunkSize: number): Promise<Result<StoredFile>> {
  const { source, signal } = input;
  const transferId = input.newTransferId ? input.newTransferId() : transferIdFor(input.target, source.size, source.lastModified, chunkSize);
  const collection = joinDavPath(input.uploadsRoot, transferId);
  if (signal?.aborted) return err(cancelledUpload());

  const present = await presentChunks(client, collection, signal);
  const headers = destination(client, input.target, chunkSize);
  if (present.size === 0) {
    const made = await mkcol(client, collection, { headers, ...(signal ? { signal } : {}) });
    if (!made.ok && signal?.aborted) return err(await abandon(client, collection));
    // 405: the collection exists already (an earlier attempt left it empty).
    if (!made.ok && !refusedWith(made.error, 405)) return made;
  }

  const positions = Math.ceil(source.size / chunkSize);
  const expected = (position: number) => Math.min(chunkSize, source.size - (position - 1) * chunkSize);
  let inPlace = 0;
  for (let position = 1; position <= positions; position += 1) {
    if (present.get(position) === expected(position)) inPlace += expected(position);
  }
  input.onProgress?.(inPlace, source.size);

  for (let position = 1; position <= positions; position += 1) {
    if (signal?.aborted) return err(await abandon(client, collection));
    const length = expected(position);
    if (present.get(position) !== length) {
      const start = (position - 1) * chunkSize;
      const chunk = await source.slice(start, start + length);
      const name = String(position).padStart(5, "0");
      const sent = await put(client, joinDavPath(collection, name), chunk, { headers, ...(signal ? { signal } : {}) });
      // A cancel in the middle of a chunk is still the user's cancel, not a failure to resume from.
      if (!sent.ok && signal?.aborted) return err(await abandon(client, collection));
      // Refused for its size: what was sent in this size is of no use to smaller chunks.
      if (!sent.ok && refusedWith(sent.error, 413)) await davDelete(client, collection);
      if (!sent.ok) return sent;
    }
    input.onProgress?.(Math.max(Math.min(position * chunkSize, source.size), inPlace), source.size);
  }

  // Chunks of two versions must never be joined under the file's name.
  if (source.unchanged && !(await source.unchanged())) {
    await davDelete(client, collection);
    return err(changedWhileRead());
  }
  return assemble(client, collection, input);
}
