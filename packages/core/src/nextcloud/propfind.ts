// Turns a "207 Multi-Status" document into typed entries. Two readers give the same result: one over
// the environment's XML parser, one over plain text for where there is none. Namespace prefixes mean
// nothing to either (servers answer "d:", "D:" or "x1:" and change between versions): only local names count.

export type DavResourceType = "collection" | "file";

export interface DavEntry {
  readonly href: string;
  readonly displayName?: string;
  readonly contentType?: string;
  readonly contentLength?: number;
  /** ISO 8601 UTC with milliseconds. */
  readonly lastModified?: string;
  readonly etag?: string;
  readonly resourceType: DavResourceType;
  readonly fileId?: string;
  readonly permissions?: string;
  readonly favorite: boolean;
  readonly size?: number;
  readonly hasPreview: boolean;
  /** Every property received under a successful status, by local name. */
  readonly properties: Readonly<Record<string, string>>;
}

export function decodeHref(href: string): string {
  const trimmed = href.trim();
  try {
    return decodeURIComponent(trimmed);
  } catch {
    return trimmed;
  }
}

const ABSOLUTE = /^https?:\/\/[^/]*/i;

export function hrefPath(href: string): string {
  let path = href.trim();
  // Cut before decoding: an encoded "?" belongs to a name, only a raw one starts a query.
  const query = path.indexOf("?");
  if (query >= 0) path = path.slice(0, query);
  const absolute = ABSOLUTE.exec(path);
  if (absolute) path = path.slice(absolute[0].length) || "/";
  path = decodeHref(path);
  return path.length > 1 && path.endsWith("/") ? path.slice(0, -1) : path;
}

const SUCCESS_STATUS = /\s2\d\d(?!\d)/;

function statusCounts(status: string | undefined): boolean {
  return status === undefined || SUCCESS_STATUS.test(status);
}

function present(value: string | undefined): string | undefined {
  return value === undefined || value === "" ? undefined : value;
}

function integer(value: string | undefined): number | undefined {
  const digits = /^\d+/.exec(value?.trim() ?? "");
  return digits ? Number.parseInt(digits[0], 10) : undefined;
}

function flag(value: string | undefined): boolean {
  const text = value?.trim().toLowerCase();
  return text === "1" || text === "true" || text === "yes";
}

function httpDate(value: string | undefined): string | undefined {
  if (!value) return undefined;
  const time = Date.parse(value);
  return Number.isNaN(time) ? undefined : new Date(time).toISOString();
}

function entityTag(value: string | undefined): string | undefined {
  if (value === undefined) return undefined;
  return present(value.trim().replace(/^w\//i, "").replace(/^"/, "").replace(/"$/, ""));
}

function buildEntry(href: string, recorded: ReadonlyMap<string, string>, collection: boolean): DavEntry {
  const properties: Record<string, string> = Object.create(null) as Record<string, string>;
  for (const [name, value] of recorded) properties[name] = value;
  const text = (name: string) => present(recorded.get(name));
  const entry: { -readonly [K in keyof DavEntry]: DavEntry[K] } = {
    href: hrefPath(href),
    resourceType: collection ? "collection" : "file",
    favorite: flag(text("favorite")),
    hasPreview: flag(text("has-preview")),
    properties,
  };
  const optional = {
    displayName: text("displayname"),
    contentType: present(text("getcontenttype")?.split(";")[0]!.trim()),
    contentLength: integer(text("getcontentlength")),
    lastModified: httpDate(text("getlastmodified")),
    etag: entityTag(text("getetag")),
    fileId: text("fileid"),
    permissions: text("permissions"),
    size: integer(text("size")),
  };
  for (const [key, value] of Object.entries(optional)) {
    if (value !== undefined) (entry as Record<string, unknown>)[key] = value;
  }
  return entry;
}

// --- Reader over the environment's XML parser ---

// The walk goes from sibling to sibling: a folder of thousands of entries makes a hundred thousand
// elements, and a child list built for each of them costs the web view many times the parse itself.
function firstChild(element: Element, localName: string): Element | undefined {
  for (let child = element.firstElementChild; child !== null; child = child.nextElementSibling) {
    if (child.localName === localName) return child;
  }
  return undefined;
}

function recordProperties(prop: Element, recorded: Map<string, string>): boolean | undefined {
  let collection: boolean | undefined;
  for (let property = prop.firstElementChild; property !== null; property = property.nextElementSibling) {
    const name = property.localName;
    if (name === "resourcetype") collection = firstChild(property, "collection") !== undefined;
    if (!recorded.has(name)) recorded.set(name, (property.textContent ?? "").trim());
  }
  return collection;
}

export function parseMultiStatusWithDom(xml: string): DavEntry[] | undefined {
  if (typeof DOMParser === "undefined") return undefined;
  let doc: Document;
  try {
    doc = new DOMParser().parseFromString(xml, "application/xml");
  } catch {
    return undefined;
  }
  const root = doc.documentElement;
  if (!root || doc.getElementsByTagNameNS("*", "parsererror").length > 0) return undefined;
  if (root.localName !== "multistatus") return undefined;
  const entries: DavEntry[] = [];
  for (let response = root.firstElementChild; response !== null; response = response.nextElementSibling) {
    if (response.localName !== "response") continue;
    const href = firstChild(response, "href");
    if (!href) continue;
    const recorded = new Map<string, string>();
    let collection = false;
    for (let propstat = response.firstElementChild; propstat !== null; propstat = propstat.nextElementSibling) {
      if (propstat.localName !== "propstat") continue;
      if (!statusCounts(firstChild(propstat, "status")?.textContent ?? undefined)) continue;
      const prop = firstChild(propstat, "prop");
      if (!prop) continue;
      collection = recordProperties(prop, recorded) ?? collection;
    }
    entries.push(buildEntry(href.textContent ?? "", recorded, collection));
  }
  return entries;
}

// --- Reader over plain text ---

interface Tag {
  readonly kind: "open" | "close" | "empty";
  readonly local: string;
  /** Position of "<". */
  readonly start: number;
  /** Position after ">". */
  readonly end: number;
}

/** Skips to after `terminator`, or to the end of the text when it never comes. */
function skipPast(xml: string, from: number, terminator: string): number {
  const at = xml.indexOf(terminator, from);
  return at < 0 ? xml.length : at + terminator.length;
}

function skipDoctype(xml: string, from: number): number {
  const close = xml.indexOf(">", from);
  const subset = xml.indexOf("[", from);
  if (subset >= 0 && (close < 0 || subset < close)) return skipPast(xml, skipPast(xml, subset, "]"), ">");
  return close < 0 ? xml.length : close + 1;
}

const NAME_END = /[\s/>]/;

/** One linear pass; comments, CDATA, declarations and instructions produce no tag. */
function scanTags(xml: string): Tag[] {
  const tags: Tag[] = [];
  let at = xml.indexOf("<");
  while (at >= 0 && at < xml.length) {
    let next: number;
    if (xml.startsWith("<!--", at)) next = skipPast(xml, at + 4, "-->");
    else if (xml.startsWith("<![CDATA[", at)) next = skipPast(xml, at + 9, "]]>");
    else if (xml.startsWith("<!", at)) next = skipDoctype(xml, at + 2);
    else if (xml.startsWith("<?", at)) next = skipPast(xml, at + 2, "?>");
    else next = scanElementTag(xml, at, tags);
    at = xml.indexOf("<", next);
  }
  return tags;
}

function scanElementTag(xml: string, at: number, tags: Tag[]): number {
  const closing = xml.charCodeAt(at + 1) === 0x2f;
  let nameEnd = at + (closing ? 2 : 1);
  const nameStart = nameEnd;
  while (nameEnd < xml.length && !NAME_END.test(xml[nameEnd]!) && xml[nameEnd] !== "<") nameEnd += 1;
  if (nameEnd === nameStart) return at + 1;
  let end = nameEnd;
  while (end < xml.length && xml[end] !== ">" && xml[end] !== "<") end += 1;
  // A "<" before any ">" means this was not a tag.
  if (xml[end] !== ">") return end;
  const name = xml.slice(nameStart, nameEnd);
  const local = name.slice(name.lastIndexOf(":") + 1);
  const kind = closing ? "close" : xml[end - 1] === "/" ? "empty" : "open";
  tags.push({ kind, local, start: at, end: end + 1 });
  return end + 1;
}

/** Finds, by binary search, the first closing tag of a local name after a position. */
class Closings {
  private readonly byName = new Map<string, number[]>();

  constructor(tags: readonly Tag[]) {
    tags.forEach((tag, index) => {
      if (tag.kind !== "close") return;
      const list = this.byName.get(tag.local);
      if (list) list.push(index);
      else this.byName.set(tag.local, [index]);
    });
  }

  after(local: string, index: number, limit: number): number | undefined {
    const list = this.byName.get(local);
    if (!list) return undefined;
    let low = 0;
    let high = list.length;
    while (low < high) {
      const mid = (low + high) >>> 1;
      if (list[mid]! <= index) low = mid + 1;
      else high = mid;
    }
    const found = list[low];
    return found !== undefined && found < limit ? found : undefined;
  }
}

interface Block {
  readonly open: number;
  readonly close: number;
}

/** Each `local` element from `from` to `limit` (tag indexes), closed by its nearest closing tag. */
function blocks(tags: readonly Tag[], closings: Closings, local: string, from: number, limit: number): Block[] {
  const found: Block[] = [];
  for (let i = from; i < limit; i += 1) {
    const tag = tags[i]!;
    if (tag.kind !== "open" || tag.local !== local) continue;
    const close = closings.after(local, i, limit);
    if (close === undefined) break;
    found.push({ open: i, close });
    i = close;
  }
  return found;
}

const ENTITY = /&(?:#([0-9]+)|#x([0-9a-fA-F]+)|(lt|gt|quot|apos|amp));/g;
const NAMED: Readonly<Record<string, string>> = { lt: "<", gt: ">", quot: '"', apos: "'", amp: "&" };

/** One pass, so that "&amp;lt;" stays "&lt;" and "&#38;lt;" never becomes "<". */
function decodeEntities(text: string): string {
  if (!text.includes("&")) return text;
  return text.replace(ENTITY, (whole, decimal: string | undefined, hex: string | undefined, name: string | undefined) => {
    if (name !== undefined) return NAMED[name]!;
    const code = decimal !== undefined ? Number.parseInt(decimal, 10) : Number.parseInt(hex!, 16);
    const valid = code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    return valid ? String.fromCodePoint(code) : whole;
  });
}

/** The text of raw markup: tags and comments dropped, entities decoded, CDATA as written. */
function textOf(raw: string): string {
  let text = "";
  let at = 0;
  while (at < raw.length) {
    const lt = raw.indexOf("<", at);
    if (lt < 0) {
      text += decodeEntities(raw.slice(at));
      break;
    }
    text += decodeEntities(raw.slice(at, lt));
    if (raw.startsWith("<![CDATA[", lt)) {
      const close = raw.indexOf("]]>", lt + 9);
      text += raw.slice(lt + 9, close < 0 ? raw.length : close);
      at = close < 0 ? raw.length : close + 3;
    } else if (raw.startsWith("<!--", lt)) {
      at = skipPast(raw, lt + 4, "-->");
    } else {
      at = skipPast(raw, lt + 1, ">");
    }
  }
  return text.trim();
}

const COLLECTION_TAG = /<(?:[^\s/>:<]+:)?collection[\s/>]/;

export function parseMultiStatusWithRegex(xml: string): DavEntry[] {
  const tags = scanTags(xml);
  const closings = new Closings(tags);
  const entries: DavEntry[] = [];
  for (const response of blocks(tags, closings, "response", 0, tags.length)) {
    const inResponse = { from: response.open + 1, limit: response.close };
    const propstats = blocks(tags, closings, "propstat", inResponse.from, inResponse.limit);
    // The response's own href, not one inside a property such as `owner`.
    const href = firstText(xml, tags, closings, "href", inResponse, propstats);
    if (href === undefined) continue;
    const raw = new Map<string, string>();
    for (const propstat of propstats) {
      const inPropstat = { from: propstat.open + 1, limit: propstat.close };
      const prop = blocks(tags, closings, "prop", inPropstat.from, inPropstat.limit)[0];
      if (!prop || !statusCounts(firstText(xml, tags, closings, "status", inPropstat, [prop]))) continue;
      recordDirectChildren(xml, tags, closings, prop, raw);
    }
    const collection = COLLECTION_TAG.test(raw.get("resourcetype") ?? "");
    const recorded = new Map<string, string>();
    for (const [name, value] of raw) recorded.set(name, textOf(value));
    entries.push(buildEntry(href, recorded, collection));
  }
  return entries;
}

/**
 * The text of the first `local` element from `from` to `limit`, leaving out the blocks of `skip`
 * (sorted); undefined when there is none. A self-closing element has the empty text.
 */
function firstText(
  xml: string,
  tags: readonly Tag[],
  closings: Closings,
  local: string,
  range: { readonly from: number; readonly limit: number },
  skip: readonly Block[] = [],
): string | undefined {
  let next = 0;
  for (let i = range.from; i < range.limit; i += 1) {
    while (next < skip.length && skip[next]!.close < i) next += 1;
    const blocked = skip[next];
    if (blocked && i >= blocked.open) {
      i = blocked.close;
      continue;
    }
    const tag = tags[i]!;
    if (tag.local !== local || tag.kind === "close") continue;
    const close = tag.kind === "open" ? closings.after(local, i, range.limit) : undefined;
    return close === undefined ? "" : textOf(xml.slice(tag.end, tags[close]!.start));
  }
  return undefined;
}

function recordDirectChildren(xml: string, tags: readonly Tag[], closings: Closings, prop: Block, raw: Map<string, string>): void {
  for (let i = prop.open + 1; i < prop.close; i += 1) {
    const tag = tags[i]!;
    if (tag.kind === "close") continue;
    let value = "";
    if (tag.kind === "open") {
      const close = closings.after(tag.local, i, prop.close);
      if (close !== undefined) {
        value = xml.slice(tag.end, tags[close]!.start);
        i = close;
      }
    }
    if (!raw.has(tag.local)) raw.set(tag.local, value);
  }
}

export function parseMultiStatus(xml: string | null | undefined): DavEntry[] {
  if (!xml) return [];
  return parseMultiStatusWithDom(xml) ?? parseMultiStatusWithRegex(xml);
}
