// From a multistatus entry to the page's CloudNode. What the protocol does not give (a folder's
// child count) stays absent rather than made up.
import type { CloudNode, Id } from "@norvel/types";
import type { PreviewSize } from "../../ports/cloud";
import { fileKindFromMime } from "../../storage/file-kind";
import type { NextcloudClient } from "../client";
import type { DavEntry } from "../propfind";
import { davBaseName } from "../webdav/paths";
import { isInside, userPath, type DavRoots } from "./roots";

export const DIMENSIONS: Readonly<Record<PreviewSize, number>> = Object.freeze({ sm: 128, md: 320, lg: 1024 });

const EPOQUE = new Date(0).toISOString();

/** Needs the authorization header: fetched by the client, never used as an image source. */
export function urlApercu(client: NextcloudClient, fileId: string, size: PreviewSize): string {
  const side = DIMENSIONS[size];
  return client.url(`/index.php/core/preview?fileId=${encodeURIComponent(fileId)}&x=${side}&y=${side}&a=1`);
}

function present(value: string | undefined): string | undefined {
  return value === undefined || value.trim() === "" ? undefined : value;
}

function secondes(value: string | undefined): number {
  const number = Number.parseInt(value?.trim() ?? "", 10);
  return Number.isFinite(number) ? number : 0;
}

export function noeudId(entry: DavEntry): Id {
  return entry.fileId ?? `dav:${entry.href}`;
}

export function versNoeud(entry: DavEntry, parentId: Id | null, roots: DavRoots, client: NextcloudClient): CloudNode {
  const props = entry.properties;
  const folder = entry.resourceType === "collection";
  const trashed = entry.href === roots.trash || isInside(entry.href, roots.trash);
  const name = present(props["trashbin-filename"]) ?? entry.displayName ?? davBaseName(entry.href);
  const deletion = secondes(props["trashbin-deletion-time"]);
  const modifiedAt = entry.lastModified ?? (deletion > 0 ? new Date(deletion * 1000).toISOString() : EPOQUE);
  const creation = secondes(props["creation_time"]);
  const node: { -readonly [K in keyof CloudNode]: CloudNode[K] } = {
    id: noeudId(entry),
    parentId,
    name,
    kind: folder ? "folder" : "file",
    fileKind: fileKindFromMime(folder ? "inode/directory" : entry.contentType, name),
    path: trashed
      ? `/${(present(props["trashbin-original-location"]) ?? name).replace(/^\/+/, "")}`
      : userPath(roots, entry.href),
    size: folder ? (entry.size ?? 0) : (entry.contentLength ?? entry.size ?? 0),
    modifiedAt,
    createdAt: creation > 0 ? new Date(creation * 1000).toISOString() : modifiedAt,
    favorite: entry.favorite,
    shared: present(props["share-types"]) !== undefined || (entry.permissions ?? "").includes("S"),
    trashed,
    ownerId: present(props["owner-id"]) ?? roots.user,
    thumbnailUrl: entry.hasPreview && entry.fileId ? urlApercu(client, entry.fileId, "sm") : null,
  };
  if (entry.contentType !== undefined) node.mimeType = entry.contentType;
  if (entry.fileId !== undefined) node.remoteId = entry.fileId;
  if (trashed && deletion > 0) node.deletedAt = new Date(deletion * 1000).toISOString();
  return node;
}
