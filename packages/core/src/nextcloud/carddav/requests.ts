// The page's CardDAV requests: address-book discovery, the cards of a book, and card reads and writes
// with entity tags. Sorting, filtering and paging belong to the contacts service.
import { appError, err, ok, type AppError, type Result } from "@norvel/types";
import { deleteConditional, putConditional, refusedObjectPath } from "../caldav/requests";
import { hrefPath, lastSegment } from "../caldav/multistatus";
import { childrenNamed, descendants, readXmlDocument, textOf, type XmlElement } from "../caldav/xml";
import type { DavResponse, NextcloudClient } from "../client";
import { addressBooksRoot } from "../config";
import { decodeFoldedUtf8 } from "../folded-utf8";
import { isoOf } from "../ical/time";

export { childrenNamed, hrefPath, lastSegment, textOf };

export interface AddressBook {
  readonly id: string;
  /** Absolute server path ending in "/". */
  readonly href: string;
  readonly displayName: string;
  readonly readOnly: boolean;
  readonly ctag: string | null;
}

export interface CardEntry {
  readonly href: string;
  /** Weak marker removed. */
  readonly etag: string;
  readonly vcard: string;
  /** The file's modification date: the only date CardDAV gives for a card without REV. */
  readonly lastModified: string | null;
}

const XML_TYPE = "application/xml; charset=utf-8";
const APP_GENERATED_PREFIX = "z-app-generated";

/**
 * The CalDAV reader with the address book's two differences: the answer is the document node
 * (every top-level element and text), and "&nbsp;" is decoded. Null when empty.
 */
export function parseXml(xml: string): XmlElement | null {
  const document = readXmlDocument(xml, { nbsp: true });
  return document.nodes.length > 0 ? document : null;
}

/** Every descendant of that name, in document order (the element itself excluded). */
export function findAll(element: XmlElement | null | undefined, name: string): XmlElement[] {
  return element ? element.children.flatMap((child) => descendants(child, name)) : [];
}

export function findFirst(element: XmlElement | null | undefined, name: string): XmlElement | undefined {
  return findAll(element, name)[0];
}

export function cardHref(bookPath: string, uid: string): string {
  return `${bookPath.endsWith("/") ? bookPath : `${bookPath}/`}${encodeURIComponent(uid)}.vcf`;
}

export function isAppGeneratedAddressBook(id: string, displayName: string): boolean {
  return [id, displayName].some((text) => text.trim().toLowerCase().startsWith(APP_GENERATED_PREFIX));
}

export function normalizeEtag(text: string | null | undefined): string {
  return (text ?? "").trim().replace(/^W\//, "");
}

export function parseHttpDate(text: string | null | undefined): string | null {
  if (!text || text.trim() === "") return null;
  return isoOf(Date.parse(text)) ?? null;
}

const WRITE_PRIVILEGES: ReadonlySet<string> = new Set(["write", "write-content", "all"]);

function withSlash(path: string): string {
  return path.endsWith("/") ? path : `${path}/`;
}

export function parseAddressBooks(text: string, rootPath: string): AddressBook[] {
  const root = withSlash(rootPath);
  const books: AddressBook[] = [];
  for (const response of findAll(parseXml(text), "response")) {
    const href = hrefPath(textOf(childrenNamed(response, "href")[0]));
    if (href === "") continue;
    const path = withSlash(href);
    if (path === root) continue;
    if (!findFirst(response, "resourcetype")?.children.some((c) => c.name === "addressbook")) continue;
    const id = lastSegment(path);
    const displayName = textOf(findFirst(response, "displayname")).trim() || id;
    if (isAppGeneratedAddressBook(id, displayName)) continue;
    const privileges = findFirst(response, "current-user-privilege-set");
    // Without a privilege set the write's own answer decides, unlike calendars.
    const writable =
      !privileges || findAll(privileges, "privilege").some((p) => p.children.some((c) => WRITE_PRIVILEGES.has(c.name)));
    books.push({ id, href: path, displayName, readOnly: !writable, ctag: textOf(findFirst(response, "getctag")).trim() || null });
  }
  return books;
}

export function parseCardEntries(text: string): CardEntry[] {
  const entries: CardEntry[] = [];
  for (const response of findAll(parseXml(text), "response")) {
    const href = hrefPath(textOf(childrenNamed(response, "href")[0]));
    const vcard = textOf(findFirst(response, "address-data"));
    if (href === "" || vcard.trim() === "") continue;
    entries.push({
      href,
      etag: normalizeEtag(textOf(findFirst(response, "getetag"))),
      vcard,
      lastModified: parseHttpDate(textOf(findFirst(response, "getlastmodified"))),
    });
  }
  return entries;
}

export async function discoverAddressBooks(
  client: NextcloudClient,
  username: string,
  signal?: AbortSignal,
): Promise<Result<AddressBook[]>> {
  const root = addressBooksRoot(username);
  const body =
    '<?xml version="1.0" encoding="UTF-8"?><d:propfind xmlns:d="DAV:" xmlns:cs="http://calendarserver.org/ns/"><d:prop>' +
    "<d:displayname/><d:resourcetype/><d:current-user-privilege-set/><cs:getctag/></d:prop></d:propfind>";
  const answer = await client.request({
    method: "PROPFIND",
    path: `${root}/`,
    headers: { "Content-Type": XML_TYPE, Depth: "1" },
    body,
    signal,
  });
  if (!answer.ok) return answer;
  return ok(parseAddressBooks(answer.value.text, root));
}

export async function fetchAddressBookEntries(
  client: NextcloudClient,
  bookPath: string,
  signal?: AbortSignal,
): Promise<Result<CardEntry[]>> {
  const body =
    '<?xml version="1.0" encoding="UTF-8"?>' +
    '<card:addressbook-query xmlns:d="DAV:" xmlns:card="urn:ietf:params:xml:ns:carddav">' +
    "<d:prop><d:getetag/><d:getlastmodified/><card:address-data/></d:prop><card:filter/></card:addressbook-query>";
  const answer = await client.request({
    method: "REPORT",
    path: withSlash(bookPath),
    headers: { "Content-Type": XML_TYPE, Depth: "1" },
    body,
    signal,
    decode: decodeFoldedUtf8,
  });
  if (!answer.ok) return answer;
  return ok(parseCardEntries(answer.value.text));
}

function etagOf(response: DavResponse): string {
  return normalizeEtag(response.headers.get("etag"));
}

export async function fetchCard(client: NextcloudClient, path: string, signal?: AbortSignal): Promise<Result<CardEntry>> {
  const refused = refusedObjectPath(path);
  if (refused) return err(refused);
  const answer = await client.request({ method: "GET", path, headers: { Accept: "text/vcard, text/directory" }, signal, decode: decodeFoldedUtf8 });
  if (!answer.ok) return answer;
  return ok({
    href: path,
    etag: etagOf(answer.value),
    vcard: answer.value.text,
    lastModified: parseHttpDate(answer.value.headers.get("last-modified")),
  });
}

/** With a tag a change made on another device fails the write instead of being erased. */
export async function putCard(
  client: NextcloudClient,
  path: string,
  text: string,
  etag?: string | null,
  signal?: AbortSignal,
): Promise<Result<{ readonly href: string; readonly etag: string | null }>> {
  const answer = await putConditional(client, { path, text, contentType: "text/vcard; charset=utf-8", etag, signal });
  if (!answer.ok) return answer;
  return ok({ href: path, etag: etagOf(answer.value) || null });
}

export async function deleteCard(client: NextcloudClient, path: string, etag?: string | null, signal?: AbortSignal): Promise<Result<void>> {
  const answer = await deleteConditional(client, path, etag, signal);
  return answer.ok ? ok() : answer;
}

export function noAddressBookError(): AppError {
  return appError("not_found", "Aucun carnet d’adresses CardDAV sur ce compte", {
    userMessage: "Aucun carnet d’adresses n’a été trouvé sur votre compte NorvelCloud.",
  });
}

export function readOnlyAddressBookError(name: string): Result<never> {
  return err(
    appError("forbidden", `Carnet en lecture seule : ${name}`, { userMessage: `Le carnet « ${name} » est en lecture seule.` }),
  );
}
