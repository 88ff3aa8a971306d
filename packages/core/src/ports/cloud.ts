// Files of the user's cloud, their shares and the storage usage.
import type {
  Bytes,
  CloudNode,
  CloudQuery,
  Id,
  IsoDateTime,
  Page,
  Result,
  Share,
  SharePermission,
  StorageUsage,
} from "@norvel/types";

/** A file read piece by piece, never whole. */
export interface UploadSource {
  readonly name: string;
  readonly size: Bytes;
  readonly type?: string;
  /**
   * The local file's modification time (milliseconds since 1970): the server gives the uploaded
   * file this time, and it tells two files of equal size apart when an interrupted upload resumes.
   */
  readonly lastModified?: number;
  /** Bytes from start to end, end excluded. */
  slice(start: number, end: number): Blob | Promise<Blob>;
  /**
   * Asked once every byte has been read, before the server is told to keep the file (the single
   * PUT, or the assembly of the chunks): false when the file changed while it was read, and the
   * upload then fails with `conflict`, leaving nothing under the file's name.
   */
  unchanged?(): Promise<boolean>;
}

export interface UploadInput {
  readonly parentId: Id | null;
  readonly file: UploadSource;
  readonly onProgress?: (transferred: Bytes, total: Bytes) => void;
  /** Cancelled before the first byte: fails with `cancelled`. */
  readonly signal?: AbortSignal;
  /**
   * Held by a caller that sends many files in a row: each target folder is then listed once
   * for its names, and the names sent are added, instead of listing the folder before every
   * file. Its keys and contents belong to the service. With it, a file that the folder holds
   * already (the same name as the server keeps names, the same size and time to the second) is
   * not sent again: `uploadOnly` answers "present".
   */
  readonly folderNames?: FolderNames;
  /**
   * Another file of the caller's reaches this same name on the server (the two names differ only
   * in Unicode form or in blanks at their ends, which the server does not keep): a file of that
   * name, size and time in the folder may be the other one, so this one is never taken as
   * "present", and goes under the next free name when its own is taken.
   */
  readonly sharedName?: boolean;
}

/** A file of a target folder as its listing gave it. */
export interface KnownFile {
  readonly size: number | null;
  /** Its modification time in whole seconds, as the server keeps times; null when unknown. */
  readonly seconds: number | null;
}

/** What `upload` knows of one target folder. */
export interface FolderContent {
  /** Every name's `cleNom` key: the names a new file must not take. */
  readonly keys: Set<string>;
  /** Each file by its name as the server keeps it (trimmed, NFC). */
  readonly files: Map<string, KnownFile>;
}

/** What `upload` knows of each target folder, for as long as its caller keeps it. */
export type FolderNames = Map<string, FolderContent>;

/** "present": the folder held the very file already, and nothing was sent. */
export type UploadOutcome = "sent" | "present";

export interface CreateShareInput {
  readonly nodeId: Id;
  readonly kind: "link" | "user";
  readonly permission: SharePermission;
  /** Required for `user`: the account's id, display name or address, looked up on the server. */
  readonly targetUserId?: string;
  readonly password?: string;
  readonly expiresAt?: IsoDateTime;
}

export type PreviewSize = "sm" | "md" | "lg";

export interface CloudService {
  list(query: CloudQuery): Promise<Result<Page<CloudNode>>>;
  getNode(nodeId: Id): Promise<Result<CloudNode>>;
  /** The folders from the top level down, the node itself last. */
  breadcrumb(nodeId: Id): Promise<Result<readonly CloudNode[]>>;
  createFolder(parentId: Id | null, name: string): Promise<Result<CloudNode>>;
  rename(nodeId: Id, name: string): Promise<Result<CloudNode>>;
  move(nodeIds: readonly Id[], parentId: Id | null): Promise<Result<void>>;
  copy(nodeIds: readonly Id[], parentId: Id | null): Promise<Result<void>>;
  trash(nodeIds: readonly Id[]): Promise<Result<void>>;
  restore(nodeIds: readonly Id[]): Promise<Result<void>>;
  deleteForever(nodeIds: readonly Id[]): Promise<Result<void>>;
  setFavorite(nodeId: Id, favorite: boolean): Promise<Result<void>>;
  upload(input: UploadInput): Promise<Result<CloudNode>>;
  /**
   * As `upload`, for a caller that only needs to know the server kept the file: the new file is
   * not read back, which saves a request per file, so an answer that does not name the stored
   * file (its id and entity tag) fails with `upstream_unavailable`.
   */
  uploadOnly(input: UploadInput): Promise<Result<UploadOutcome>>;
  /** A folder fails with `validation`. */
  downloadUrl(nodeId: Id): Promise<Result<string>>;
  previewUrl(nodeId: Id, size?: PreviewSize): Promise<Result<string | null>>;
  /** Only the server's implementation has it: the preview fetched with the session's authorization. */
  previewBlob?(nodeId: Id, size?: PreviewSize): Promise<Result<Blob | null>>;
  /** Newest first. */
  listShares(nodeId: Id): Promise<Result<readonly Share[]>>;
  createShare(input: CreateShareInput): Promise<Result<Share>>;
  revokeShare(shareId: Id): Promise<Result<void>>;
  usage(): Promise<Result<StorageUsage>>;
}
