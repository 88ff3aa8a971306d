// The DAV roots of the signed-in user, decoded; requests encode them segment by segment.
import { DAV_ROOT } from "../webdav/bodies";
import { joinDavPath } from "../webdav/paths";

export interface DavRoots {
  readonly user: string;
  readonly files: string;
  readonly trash: string;
  readonly restore: string;
  readonly uploads: string;
}

export function davRootsOf(user: string): DavRoots {
  return {
    user,
    files: `/remote.php/dav/files/${user}`,
    trash: joinDavPath(DAV_ROOT, "trashbin", user, "trash"),
    restore: joinDavPath(DAV_ROOT, "trashbin", user, "restore"),
    uploads: `/remote.php/dav/uploads/${user}`,
  };
}

/** The path as the user sees it: "/" for the root; a path outside the file root stays whole. */
export function userPath(roots: DavRoots, davPath: string): string {
  if (davPath === roots.files) return "/";
  if (isInside(davPath, roots.files)) return davPath.slice(roots.files.length);
  return davPath;
}

/** Checked in place: a joined "folder/" for each entry of a listing is a string made for nothing. */
export function isInside(davPath: string, folder: string): boolean {
  return davPath.length > folder.length && davPath.charCodeAt(folder.length) === 0x2f && davPath.startsWith(folder);
}
