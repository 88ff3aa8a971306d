// The XML bodies of PROPFIND, REPORT, SEARCH and PROPPATCH, and the property lists they ask for.
// Bodies are built as text: the requests are few and fixed, and a DOM is not always there.
import type { FileKind } from "@norvel/types";
import { OFFICE_MEDIA_TYPES } from "../../storage/file-kind";
import { escapeXml } from "./paths";

/** The DAV root; the SEARCH report is sent there. */
export const DAV_ROOT = "/remote.php/dav";
export const DAV_NAMESPACES = 'xmlns:d="DAV:" xmlns:oc="http://owncloud.org/ns" xmlns:nc="http://nextcloud.org/ns"';
export const XML_HEADER = '<?xml version="1.0" encoding="UTF-8"?>';
export const XML_CONTENT_TYPE = "application/xml; charset=utf-8";
/** The search library's own namespace, that of its `firstresult` (SearchDAV's XML/Limit.php). */
export const SEARCHDAV_NS = "https://github.com/icewind1991/SearchDAV/ns";

export const FILE_PROPS: readonly string[] = Object.freeze([
  "d:getcontenttype",
  "d:getcontentlength",
  "d:getlastmodified",
  "d:resourcetype",
  "d:getetag",
  "oc:fileid",
  "oc:permissions",
  "oc:favorite",
  "oc:size",
  "oc:owner-id",
  "oc:share-types",
  "nc:has-preview",
  "nc:creation_time",
]);

export const TRASH_PROPS: readonly string[] = Object.freeze([
  ...FILE_PROPS,
  "nc:trashbin-filename",
  "nc:trashbin-original-location",
  "nc:trashbin-deletion-time",
]);

// A search pattern per family, not the classification of one file (storage/file-kind): the types
// the server stores for each family's extensions (Nextcloud's
// resources/config/mimetypemapping.dist.json), and for code what other mappings announce as well.
const MIME_PATTERNS: Readonly<Partial<Record<FileKind, readonly string[]>>> = {
  image: ["image/%"],
  video: ["video/%"],
  audio: ["audio/%"],
  pdf: ["application/pdf"],
  text: ["text/plain", "text/markdown", "text/x-rst", "text/x-nfo"],
  code: [
    "application/json",
    "application/xml",
    "text/xml",
    "text/javascript",
    "application/javascript",
    "application/typescript",
    "text/css",
    "text/html",
    "application/x-php",
    "text/x-php",
    "text/x-python",
    "text/x-shellscript",
    "application/x-msdos-program",
    "text/x-sql",
    "text/x-c",
    "text/x-c++src",
    "text/x-h",
    "text/x-java-source",
    "text/x-ruby",
    "text/x-go",
    "text/rust",
    "application/yaml",
    "application/x-yaml",
    "text/yaml",
  ],
  archive: [
    "application/zip",
    "application/x-tar",
    "application/gzip",
    "application/x-7z-compressed",
    "application/x-rar-compressed",
    "application/vnd.rar",
    "application/x-bzip2",
  ],
  ...OFFICE_MEDIA_TYPES,
};

/** Order of a SEARCH answer; without one the server answers its hits in no particular order. */
export interface SearchOrder {
  /** A property name with its prefix, such as "d:getlastmodified". */
  readonly prop: string;
  readonly descending: boolean;
}

interface SearchScope {
  /**
   * Written from the DAV root and decoded: "/files/anne@x.fr/Année 2026". The server looks a
   * relative scope up exactly as written, so an encoded one would name nothing; the body escapes it.
   */
  readonly scope: string;
  readonly limit: number;
  /** The rank of the first hit answered (0 the first): a page further down the same search. */
  readonly offset?: number;
  readonly props?: readonly string[];
  /** The first decides; each next one orders what the ones before leave equal. */
  readonly orderBy?: readonly SearchOrder[];
}

export interface SearchRequestInput extends SearchScope {
  readonly words: readonly string[];
}

export interface MimeSearchInput extends SearchScope {
  readonly mimePatterns: readonly string[];
}

function propList(props: readonly string[]): string {
  return `<d:prop>${props.map((name) => `<${name}/>`).join("")}</d:prop>`;
}

export function buildPropfindBody(props: readonly string[] = FILE_PROPS): string {
  return `${XML_HEADER}\n<d:propfind ${DAV_NAMESPACES}>${propList(props)}</d:propfind>`;
}

export function buildFavoritesReportBody(props: readonly string[] = FILE_PROPS): string {
  return (
    `${XML_HEADER}\n<oc:filter-files ${DAV_NAMESPACES}>${propList(props)}` +
    `<oc:filter-rules><oc:favorite>1</oc:favorite></oc:filter-rules></oc:filter-files>`
  );
}

function like(prop: string, literal: string): string {
  return `<d:like><d:prop><${prop}/></d:prop><d:literal>${literal}</d:literal></d:like>`;
}

function combined(operator: "d:and" | "d:or", clauses: readonly string[]): string {
  if (clauses.length <= 1) return clauses.join("");
  return `<${operator}>${clauses.join("")}</${operator}>`;
}

function basicSearch(input: SearchScope, where: string): string {
  const orders = (input.orderBy ?? [])
    .map((order) => `<d:order><d:prop><${order.prop}/></d:prop>${order.descending ? "<d:descending/>" : "<d:ascending/>"}</d:order>`)
    .join("");
  const first = input.offset === undefined ? "" : `<sd:firstresult>${Math.trunc(input.offset).toString(10)}</sd:firstresult>`;
  const namespaces = input.offset === undefined ? DAV_NAMESPACES : `${DAV_NAMESPACES} xmlns:sd="${SEARCHDAV_NS}"`;
  return (
    `${XML_HEADER}\n<d:searchrequest ${namespaces}><d:basicsearch>` +
    `<d:select>${propList(input.props ?? FILE_PROPS)}</d:select>` +
    `<d:from><d:scope><d:href>${escapeXml(input.scope)}</d:href><d:depth>infinity</d:depth></d:scope></d:from>` +
    `<d:where>${where}</d:where>${orders === "" ? "" : `<d:orderby>${orders}</d:orderby>`}` +
    `<d:limit><d:nresults>${Math.trunc(input.limit).toString(10)}</d:nresults>${first}</d:limit>` +
    `</d:basicsearch></d:searchrequest>`
  );
}

export function buildSearchBody(input: SearchRequestInput): string {
  const clauses = input.words.map((word) => like("d:displayname", `%${escapeXml(word)}%`));
  return basicSearch(input, combined("d:and", clauses));
}

export function mimePatternsForKinds(kinds: readonly FileKind[]): string[] {
  const patterns: string[] = [];
  for (const kind of kinds) {
    for (const pattern of MIME_PATTERNS[kind] ?? []) if (!patterns.includes(pattern)) patterns.push(pattern);
  }
  return patterns;
}

export function buildMimeSearchBody(input: MimeSearchInput): string {
  const clauses = input.mimePatterns.map((pattern) => like("d:getcontenttype", escapeXml(pattern)));
  return basicSearch(input, combined("d:or", clauses));
}

export function buildProppatchBody(properties: Readonly<Record<string, string>>): string {
  const set = Object.entries(properties)
    .map(([name, value]) => `<${name}>${escapeXml(value)}</${name}>`)
    .join("");
  return `${XML_HEADER}\n<d:propertyupdate ${DAV_NAMESPACES}><d:set><d:prop>${set}</d:prop></d:set></d:propertyupdate>`;
}
