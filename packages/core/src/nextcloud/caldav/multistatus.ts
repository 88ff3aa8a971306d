// Unpacks a "207 Multi-Status" answer into its responses, and the path functions over their hrefs.
// Only properties of a successful propstat are kept, so a property the server does not know never
// looks like an empty one.
import { childrenNamed, descendants, firstChild, parseXml, type XmlElement } from "./xml";

export interface DavEntry {
  readonly href: string;
  /** Local property name to its element, successful propstat only; the first occurrence wins. */
  readonly props: ReadonlyMap<string, XmlElement>;
}

const SUCCESS = /(?:^|\s)2\d\d(?:\s|$)/;

export function parseMultistatus(text: string): DavEntry[] {
  const entries: DavEntry[] = [];
  for (const response of descendants(parseXml(text), "response")) {
    const hrefElement = firstChild(response, "href");
    if (!hrefElement) continue;
    const props = new Map<string, XmlElement>();
    for (const propstat of childrenNamed(response, "propstat")) {
      if (!SUCCESS.test(firstChild(propstat, "status")?.text ?? "")) continue;
      for (const property of firstChild(propstat, "prop")?.children ?? []) {
        if (!props.has(property.name)) props.set(property.name, property);
      }
    }
    entries.push({ href: hrefElement.text.trim(), props });
  }
  return entries;
}

const ABSOLUTE = /^https?:\/\/[^/?#]*([^?#]*)/i;

/** The path of an absolute http(s) href ("/" when nothing follows the host); any other href trimmed. */
export function hrefPath(href: string): string {
  const trimmed = href.trim();
  const absolute = ABSOLUTE.exec(trimmed);
  if (!absolute) return trimmed;
  return absolute[1] === "" ? "/" : absolute[1]!;
}

export function decodeSegment(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

/** The last non-empty segment before any "?", URI-decoded (as written when decoding fails). */
export function lastSegment(path: string): string {
  const query = path.indexOf("?");
  const segments = (query >= 0 ? path.slice(0, query) : path).split("/").filter((s) => s !== "");
  return decodeSegment(segments[segments.length - 1] ?? "");
}

const SERVICE_COLLECTIONS: ReadonlySet<string> = new Set(["inbox", "outbox", "trashbin"]);

export function isServiceCollection(path: string): boolean {
  return SERVICE_COLLECTIONS.has(lastSegment(path).toLowerCase());
}

/** An object's own name: "." and ".." would address the collection or its parent once resolved. */
export function isObjectName(name: string): boolean {
  return name !== "" && name !== "." && name !== "..";
}

/** A path that stays where it says: no segment is "." or ".." once decoded. */
export function hasDotSegment(path: string): boolean {
  const query = path.search(/[?#]/);
  const segments = (query >= 0 ? path.slice(0, query) : path).split("/");
  return segments.some((segment) => {
    const decoded = decodeSegment(segment);
    return decoded === "." || decoded === "..";
  });
}
