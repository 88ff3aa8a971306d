// The DAV roots of the signed-in user, decoded; requests encode them segment by segment.
import { DAV_ROOT } from "../webdav/bodies";
import { joinDavPath } from "../webdav/paths";

export interface Racines {
  readonly user: string;
  readonly files: string;
  readonly trash: string;
  readonly restore: string;
  readonly uploads: string;
}

export function racinesDe(user: string): Racines {
  return {
    user,
    files: `/remote.php/dav/files/${user}`,
    trash: joinDavPath(DAV_ROOT, "trashbin", user, "trash"),
    restore: joinDavPath(DAV_ROOT, "trashbin", user, "restore"),
    uploads: `/remote.php/dav/uploads/${user}`,
  };
}

/** The path as the user sees it: "/" for the root; a path outside the file root stays whole. */
export function sousRacine(racines: Racines, davPath: string): string {
  if (davPath === racines.files) return "/";
  if (davPath.startsWith(`${racines.files}/`)) return davPath.slice(racines.files.length);
  return davPath;
}

export function estDans(davPath: string, dossier: string): boolean {
  return davPath.startsWith(`${dossier}/`);
}
