// The CalDAV requests of the page: collection discovery, task-list creation, range and task reports,
// and object reads and writes with entity tags. Every request goes through the session's client.
import { appError, err, ok, type AppError, type Result } from "@norvel/types";
import type { DavResponse, NextcloudClient } from "../client";
import { calendarsRoot, principalPath } from "../config";
import { decodeFoldedUtf8 } from "../folded-utf8";
import { formatUtcDateTime } from "../ical/time";
import { hasDotSegment, hrefPath, isServiceCollection, lastSegment, parseMultistatus, type DavEntry } from "./multistatus";
import { descendants, escapeXml, firstChild, type XmlElement } from "./xml";

export interface CalDavCalendar {
  /** Last path segment, URI-decoded. */
  readonly id: string;
  /** Absolute server path, always ending in "/". */
  readonly path: string;
  readonly displayName: string;
  /** "#RRGGBB" upper case, or null. */
  readonly color: string | null;
  /** Announced component names, upper case. */
  readonly components: readonly string[];
  readonly writable: boolean;
  /** Owned by someone else. */
  readonly shared: boolean;
  /** A subscription to a remote calendar: always read-only. */
  readonly subscribed: boolean;
  readonly ownerId: string | null;
  /** False when the user unticked it on the server. */
  readonly enabled: boolean;
  readonly ctag: string | null;
}

export interface CalDavObject {
  readonly path: string;
  readonly name: string;
  readonly etag: string | null;
  readonly ics: string;
}

export type CalendarComponent = "VEVENT" | "VTODO";

const XML_TYPE = "application/xml; charset=utf-8";
const XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>';
const NS_DAV = 'xmlns:d="DAV:"';
const NS_CAL = 'xmlns:cal="urn:ietf:params:xml:ns:caldav"';
const NS_CS = 'xmlns:cs="http://calendarserver.org/ns/"';
const NS_OC = 'xmlns:oc="http://owncloud.org/ns"';
const NS_X1 = 'xmlns:x1="http://apple.com/ns/ical/"';

const DISCOVERY_BODY =
  `${XML_DECLARATION}<d:propfind ${NS_DAV} ${NS_CAL} ${NS_CS} ${NS_OC} ${NS_X1}><d:prop>` +
  "<d:displayname/><d:resourcetype/><cal:supported-calendar-component-set/><x1:calendar-color/>" +
  "<d:current-user-privilege-set/><oc:owner-principal/><oc:calendar-enabled/><cs:getctag/>" +
  "</d:prop></d:propfind>";

const COLOR = /^#?([0-9a-fA-F]{6})(?:[0-9a-fA-F]{2})?$/;

/** "#RRGGBB" upper case from six hexadecimal digits with an optional "#" and alpha, else null. */
export function normalizeColor(text: string | undefined): string | null {
  const match = COLOR.exec(text?.trim() ?? "");
  return match ? `#${match[1]!.toUpperCase()}` : null;
}

const WRITE_PRIVILEGES: ReadonlySet<string> = new Set(["write", "write-content", "all"]);

function hasWritePrivilege(set: XmlElement | undefined): boolean {
  if (!set) return false;
  return descendants(set, "privilege").some((privilege) => privilege.children.some((c) => WRITE_PRIVILEGES.has(c.name)));
}

function ownerOf(props: DavEntry["props"]): string | null {
  const property = props.get("owner-principal") ?? props.get("owner");
  if (!property) return null;
  const owner = (firstChild(property, "href")?.text ?? property.text).trim();
  return owner === "" ? null : owner;
}

function withSlash(path: string): string {
  return path.endsWith("/") ? path : `${path}/`;
}

export function parseCalendarCollections(
  text: string,
  currentPrincipal: string | null,
  wanted: CalendarComponent,
): CalDavCalendar[] {
  const calendars: CalDavCalendar[] = [];
  for (const entry of parseMultistatus(text)) {
    const path = hrefPath(entry.href);
    if (path === "" || isServiceCollection(path)) continue;
    const types = entry.props.get("resourcetype")?.children.map((c) => c.name) ?? [];
    if (!types.includes("calendar")) continue;
    const components = descendants(entry.props.get("supported-calendar-component-set"), "comp")
      .map((comp) => (comp.attributes.name ?? "").trim().toUpperCase())
      .filter((name) => name !== "");
    if (!components.includes(wanted)) continue;
    const id = lastSegment(path);
    const owner = ownerOf(entry.props);
    const ownerId = owner === null ? null : lastSegment(owner) || null;
    const subscribed = types.includes("subscribed");
    const displayName = entry.props.get("displayname")?.text.trim() || id;
    const ctag = entry.props.get("getctag")?.text.trim() || null;
    calendars.push({
      id,
      path: withSlash(path),
      displayName,
      color: normalizeColor(entry.props.get("calendar-color")?.text),
      components,
      writable: !subscribed && hasWritePrivilege(entry.props.get("current-user-privilege-set")),
      shared: ownerId !== null && currentPrincipal !== null && currentPrincipal !== "" && ownerId !== currentPrincipal,
      subscribed,
      ownerId,
      enabled: entry.props.get("calendar-enabled")?.text.trim() !== "0",
      ctag,
    });
  }
  return calendars;
}

async function discover(
  client: NextcloudClient,
  wanted: CalendarComponent,
  signal?: AbortSignal,
): Promise<Result<CalDavCalendar[]>> {
  const user = client.config.username;
  const answer = await client.request({
    method: "PROPFIND",
    path: `${calendarsRoot(user)}/`,
    headers: { "Content-Type": XML_TYPE, Depth: "1" },
    body: DISCOVERY_BODY,
    signal,
  });
  if (!answer.ok) return answer;
  return ok(parseCalendarCollections(answer.value.text, user, wanted));
}

export function discoverCalendars(client: NextcloudClient, signal?: AbortSignal): Promise<Result<CalDavCalendar[]>> {
  return discover(client, "VEVENT", signal);
}

export function discoverTaskLists(client: NextcloudClient, signal?: AbortSignal): Promise<Result<CalDavCalendar[]>> {
  return discover(client, "VTODO", signal);
}

const CONFLICT_CONDITIONAL = "Cet événement a été modifié ailleurs entre-temps. Rechargez l’agenda avant de réessayer.";
const CONFLICT_CREATION = "Un événement portant cet identifiant existe déjà sur le serveur.";

export function describeWriteConflict(error: AppError, conditional: boolean): AppError {
  if (error.code !== "conflict") return error;
  return { ...error, userMessage: conditional ? CONFLICT_CONDITIONAL : CONFLICT_CREATION };
}

/** Creates a collection for tasks, its properties sent with the creation; answers its path. */
export async function createTaskListCollection(
  client: NextcloudClient,
  segment: string,
  displayName: string,
  color: string | null,
  signal?: AbortSignal,
): Promise<Result<string>> {
  const path = `${calendarsRoot(client.config.username)}/${encodeURIComponent(segment)}/`;
  const colour = color !== null && COLOR.test(color.trim()) ? `<x1:calendar-color>${escapeXml(color.trim())}</x1:calendar-color>` : "";
  const body =
    `${XML_DECLARATION}<cal:mkcalendar ${NS_DAV} ${NS_CAL} ${NS_X1}><d:set><d:prop>` +
    `<d:displayname>${escapeXml(displayName)}</d:displayname>` +
    '<cal:supported-calendar-component-set><cal:comp name="VTODO"/></cal:supported-calendar-component-set>' +
    `${colour}</d:prop></d:set></cal:mkcalendar>`;
  const answer = await client.request({ method: "MKCALENDAR", path, headers: { "Content-Type": XML_TYPE }, body, signal });
  if (!answer.ok) return err(describeWriteConflict(answer.error, false));
  return ok(path);
}

export function parseCalendarObjects(text: string): CalDavObject[] {
  const objects: CalDavObject[] = [];
  for (const entry of parseMultistatus(text)) {
    const ics = entry.props.get("calendar-data")?.text ?? "";
    if (ics.trim() === "") continue;
    const path = hrefPath(entry.href);
    objects.push({ path, name: lastSegment(path), etag: entry.props.get("getetag")?.text.trim() || null, ics });
  }
  return objects;
}

function reportBody(filter: string): string {
  return (
    `${XML_DECLARATION}<cal:calendar-query ${NS_DAV} ${NS_CAL}>` +
    "<d:prop><d:getetag/><cal:calendar-data/></d:prop>" +
    `<cal:filter><cal:comp-filter name="VCALENDAR">${filter}</cal:comp-filter></cal:filter></cal:calendar-query>`
  );
}

async function report(client: NextcloudClient, path: string, body: string, signal?: AbortSignal) {
  const answer = await client.request({
    method: "REPORT",
    path,
    headers: { "Content-Type": XML_TYPE, Depth: "1" },
    body,
    signal,
    decode: decodeFoldedUtf8,
  });
  if (!answer.ok) return answer;
  return ok(parseCalendarObjects(answer.value.text));
}

/** Objects touching the range; without a range the server would send the calendar's whole history. */
export function queryEvents(
  client: NextcloudClient,
  calendarPath: string,
  from: string,
  to: string,
  signal?: AbortSignal,
): Promise<Result<CalDavObject[]>> {
  const range = `<cal:time-range start="${formatUtcDateTime(from)}" end="${formatUtcDateTime(to)}"/>`;
  return report(client, calendarPath, reportBody(`<cal:comp-filter name="VEVENT">${range}</cal:comp-filter>`), signal);
}

/** Every VTODO object: no range, since a task without due date would fall outside every one. */
export function queryTodos(client: NextcloudClient, calendarPath: string, signal?: AbortSignal): Promise<Result<CalDavObject[]>> {
  return report(client, calendarPath, reportBody('<cal:comp-filter name="VTODO"/>'), signal);
}

/** The addresses the server knows the user by in calendars (RFC 6638). */
export interface UserAddresses {
  /** The "mailto:" entries of the principal's calendar-user-address-set, without the scheme, in the server's order. */
  readonly addresses: readonly string[];
  /** The account's mail address (the principal's sabre email-address), or null. */
  readonly email: string | null;
}

export function parseUserAddresses(text: string): UserAddresses {
  const props = parseMultistatus(text)[0]?.props;
  const set = props?.get("calendar-user-address-set");
  const addresses = (set ? descendants(set, "href") : [])
    .map((href) => href.text.trim())
    .filter((href) => /^mailto:/i.test(href))
    .map((href) => href.slice("mailto:".length).trim())
    .filter((address) => address !== "");
  const email = props?.get("email-address")?.text.trim() ?? "";
  return { addresses, email: email === "" ? null : email };
}

/** PROPFIND on the user's principal for its calendar-user-address-set and its mail address. */
export async function fetchUserAddresses(client: NextcloudClient, signal?: AbortSignal): Promise<Result<UserAddresses>> {
  const body =
    '<?xml version="1.0" encoding="UTF-8"?><d:propfind xmlns:d="DAV:" xmlns:cal="urn:ietf:params:xml:ns:caldav" xmlns:s="http://sabredav.org/ns">' +
    "<d:prop><cal:calendar-user-address-set/><s:email-address/></d:prop></d:propfind>";
  const answer = await client.request({
    method: "PROPFIND",
    path: principalPath(client.config.username),
    headers: { "Content-Type": XML_TYPE, Depth: "0" },
    body,
    signal,
  });
  if (!answer.ok) return answer;
  return ok(parseUserAddresses(answer.value.text));
}

export function objectPath(calendarPath: string, fileName: string): string {
  return `${withSlash(calendarPath)}${encodeURIComponent(fileName)}`;
}

export function fileNameForUid(uid: string): string {
  return `${uid}.ics`;
}

/** A refusal for an object path that would address something else once resolved. */
export function refusedObjectPath(path: string): AppError | undefined {
  if (!hasDotSegment(path) && !path.endsWith("/")) return undefined;
  return appError("validation", `Chemin d’objet refusé : ${path}`, {
    userMessage: "Cet élément porte un nom que NorvelSuite ne peut pas utiliser.",
  });
}

function etagOf(response: DavResponse): string | null {
  return response.headers.get("etag") || null;
}

export async function fetchObject(client: NextcloudClient, path: string, signal?: AbortSignal): Promise<Result<CalDavObject>> {
  const refused = refusedObjectPath(path);
  if (refused) return err(refused);
  const answer = await client.request({ method: "GET", path, headers: { Accept: "text/calendar" }, signal, decode: decodeFoldedUtf8 });
  if (!answer.ok) return answer;
  return ok({ path, name: lastSegment(path), etag: etagOf(answer.value), ics: answer.value.text });
}

export interface ObjectWrite {
  readonly path: string;
  readonly text: string;
  readonly contentType: string;
  /** With a tag the write is refused when the object changed meanwhile; without, a creation never overwrites. */
  readonly etag?: string | null;
  readonly signal?: AbortSignal;
}

/** A PUT conditional on the tag, or on the absence of the object; the path is checked first. */
export async function putConditional(client: NextcloudClient, write: ObjectWrite): Promise<Result<DavResponse>> {
  const refused = refusedObjectPath(write.path);
  if (refused) return err(refused);
  const condition: Record<string, string> = write.etag ? { "If-Match": write.etag } : { "If-None-Match": "*" };
  return client.request({
    method: "PUT",
    path: write.path,
    headers: { "Content-Type": write.contentType, ...condition },
    body: write.text,
    signal: write.signal,
  });
}

/** A DELETE conditional on the tag when one is given; the path is checked first. */
export async function deleteConditional(
  client: NextcloudClient,
  path: string,
  etag: string | null | undefined,
  signal?: AbortSignal,
): Promise<Result<DavResponse>> {
  const refused = refusedObjectPath(path);
  if (refused) return err(refused);
  return client.request({ method: "DELETE", path, headers: etag ? { "If-Match": etag } : {}, signal });
}

export async function putObject(
  client: NextcloudClient,
  path: string,
  text: string,
  etag?: string | null,
  signal?: AbortSignal,
): Promise<Result<string | null>> {
  const answer = await putConditional(client, { path, text, contentType: "text/calendar; charset=utf-8", etag, signal });
  if (!answer.ok) return err(describeWriteConflict(answer.error, Boolean(etag)));
  return ok(etagOf(answer.value));
}

/** One server-side step, so a failure never leaves a copy behind. */
export async function moveObject(
  client: NextcloudClient,
  path: string,
  destination: string,
  etag?: string | null,
  signal?: AbortSignal,
): Promise<Result<void>> {
  const refused = refusedObjectPath(path) ?? refusedObjectPath(destination);
  if (refused) return err(refused);
  const headers: Record<string, string> = { Destination: client.url(destination), Overwrite: "F" };
  if (etag) headers["If-Match"] = etag;
  const answer = await client.request({ method: "MOVE", path, headers, signal });
  if (!answer.ok) return err(describeWriteConflict(answer.error, Boolean(etag)));
  return ok();
}

export async function deleteObject(
  client: NextcloudClient,
  path: string,
  etag?: string | null,
  signal?: AbortSignal,
): Promise<Result<void>> {
  const answer = await deleteConditional(client, path, etag, signal);
  if (!answer.ok) return err(describeWriteConflict(answer.error, Boolean(etag)));
  return ok();
}
