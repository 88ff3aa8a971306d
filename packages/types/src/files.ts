// Cloud files, shares and storage usage.
import type { Bytes, FileKind, Id, IsoDateTime, PageQuery } from "./primitives";

export type NodeKind = "file" | "folder";

export interface CloudNode {
  readonly id: Id;
  readonly parentId: Id | null;
  readonly name: string;
  readonly kind: NodeKind;
  readonly fileKind: FileKind;
  /** From the user's root, starting with "/". */
  readonly path: string;
  readonly size: Bytes;
  readonly mimeType?: string;
  readonly modifiedAt: IsoDateTime;
  readonly createdAt: IsoDateTime;
  readonly favorite: boolean;
  readonly shared: boolean;
  readonly trashed: boolean;
  /** When it went to the trash, where the server says: its modification time is the file's own. */
  readonly deletedAt?: IsoDateTime;
  readonly ownerId: Id;
  readonly childCount?: number;
  /** On a real server it needs the session's authorization header. */
  readonly thumbnailUrl: string | null;
  readonly remoteId?: string;
}

export type CloudSort = "name" | "modified" | "size";
export type SortDirection = "asc" | "desc";

export interface CloudQuery extends PageQuery {
  /** Absent or null: the root. */
  readonly parentId?: Id | null;
  readonly search?: string;
  readonly kinds?: readonly FileKind[];
  readonly favoritesOnly?: boolean;
  readonly trashedOnly?: boolean;
  readonly sort?: CloudSort;
  readonly direction?: SortDirection;
}

export type SharePermission = "view" | "edit" | "upload";

export type ShareKind = "user" | "group" | "link" | "email" | "federated";

export interface Share {
  readonly id: Id;
  readonly nodeId: Id;
  readonly kind: ShareKind;
  readonly url?: string;
  readonly targetUserId?: string;
  /** Who receives it, as the server names them: an account's or a group's name, an address, a cloud id. */
  readonly recipient?: string;
  readonly permission: SharePermission;
  /** The password itself is never returned. */
  readonly passwordProtected: boolean;
  readonly expiresAt: IsoDateTime | null;
  readonly downloadCount?: number;
  readonly createdAt: IsoDateTime;
}

export interface StorageUsage {
  readonly used: Bytes;
  /** null: no limit declared by the server. */
  readonly quota: Bytes | null;
  readonly byKind: Readonly<Partial<Record<FileKind, Bytes>>>;
}
