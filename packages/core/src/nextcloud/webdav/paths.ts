// Paths of the WebDAV layer. Callers hand decoded paths ("Chantiers 2026/Devis n°12.pdf"); only
// request building encodes them, one segment at a time, so the slashes survive.

export { escapeXml } from "../../lib/xml-escape";

export function encodeDavPath(path: string): string {
  return path
    .split("/")
    .map((segment) => (segment === "" ? "" : encodeURIComponent(segment)))
    .join("/");
}

export function joinDavPath(...parts: readonly string[]): string {
  const segments = parts.flatMap((part) => part.split("/")).filter((segment) => segment !== "");
  return `/${segments.join("/")}`;
}

/** The last non-empty segment; found from the end, without splitting a path per entry of a listing. */
export function davBaseName(path: string): string {
  let end = path.length;
  while (end > 0 && path.charCodeAt(end - 1) === 0x2f) end -= 1;
  if (end === 0) return "";
  return path.slice(path.lastIndexOf("/", end - 1) + 1, end);
}

export function davParentPath(path: string): string {
  const segments = path.split("/").filter((segment) => segment !== "");
  return `/${segments.slice(0, -1).join("/")}`;
}
