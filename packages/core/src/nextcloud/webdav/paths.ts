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

export function davBaseName(path: string): string {
  const segments = path.split("/").filter((segment) => segment !== "");
  return segments[segments.length - 1] ?? "";
}

export function davParentPath(path: string): string {
  const segments = path.split("/").filter((segment) => segment !== "");
  return `/${segments.slice(0, -1).join("/")}`;
}
