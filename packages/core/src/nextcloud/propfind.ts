// Turns a "207 Multi-Status" document into typed entries. Two readers give the same result: one over
// plain text, which the listings use, and one over the environment's XML parser, against which the
// text reader is checked. Namespace prefixes mean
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

function isDigit(code: number): boolean {
  return code >= 0x30 && code <= 0x39;
}

function isBlank(code: number): boolean {
  return code === 0x20 || (code >= 0x09 && code <= 0x0d);
}

/** The leading digits after any blank, read by character codes: a regular expression per entry shows in a listing of thousands. */
function integer(value: string | undefined): number | undefined {
  if (value === undefined) return undefined;
  let text = value;
  let at = 0;
  while (at < text.length && isBlank(text.charCodeAt(at))) at += 1;
  if (at < text.length && text.charCodeAt(at) >= 0x80) {
    text = text.trim();
    at = 0;
  }
  const from = at;
  while (at < text.length && isDigit(text.charCodeAt(at))) at += 1;
  return at === from ? undefined : Number.parseInt(text.slice(from, at), 10);
}

function flag(value: string | undefined): boolean {
  const text = value?.trim().toLowerCase();
  return text === "1" || text === "true" || text === "yes";
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const MONTH_NUMBERS = ["01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12"];
/** "Sun, 06 Nov 1994 08:49:37 GMT": d for a digit, A and a for a capital and a small letter. */
const IMF_FIXDATE = "Aaa, dd Aaa dddd dd:dd:dd GMT";

function fitsFixDate(value: string): boolean {
  if (value.length !== IMF_FIXDATE.length) return false;
  for (let at = 0; at < IMF_FIXDATE.length; at += 1) {
    const want = IMF_FIXDATE.charCodeAt(at);
    const code = value.charCodeAt(at);
    if (want === 0x64 /* d */ ? !isDigit(code) : want === 0x41 /* A */ ? code < 0x41 || code > 0x5a : want === 0x61 /* a */ ? code < 0x61 || code > 0x7a : code !== want)
      return false;
  }
  return true;
}

function number(value: string, from: number, to: number): number {
  let result = 0;
  for (let at = from; at < to; at += 1) result = result * 10 + value.charCodeAt(at) - 0x30;
  return result;
}

const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

/**
 * The form servers write (RFC 9110's IMF-fixdate), turned into its ISO text directly: Date.parse
 * and a Date for each entry are most of a listing's mapping. Anything else goes to Date.parse.
 */
function fixDate(value: string): string | undefined {
  if (!fitsFixDate(value)) return undefined;
  const month = MONTHS.indexOf(value.slice(8, 11));
  const [day, year, hour, minute, second] = [number(value, 5, 7), number(value, 12, 16), number(value, 17, 19), number(value, 20, 22), number(value, 23, 25)];
  const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
  const days = month === 1 && leap ? 29 : MONTH_DAYS[month];
  if (days === undefined || year < 1970 || day < 1 || day > days || hour > 23 || minute > 59 || second > 59) return undefined;
  return `${value.slice(12, 16)}-${MONTH_NUMBERS[month]!}-${value.slice(5, 7)}T${value.slice(17, 25)}.000Z`;
}

function httpDate(value: string | undefined): string | undefined {
  if (!value) return undefined;
  const direct = fixDate(value);
  if (direct !== undefined) return direct;
  const time = Date.parse(value);
  return Number.isNaN(time) ? undefined : new Date(time).toISOString();
}

/** Without a weakness mark and quotes. */
function entityTag(value: string | undefined): string | undefined {
  if (value === undefined) return undefined;
  const tag = value.trim();
  let from = 0;
  let to = tag.length;
  if (to >= 2 && (tag.charCodeAt(0) | 0x20) === 0x77 /* w */ && tag.charCodeAt(1) === 0x2f /* / */) from = 2;
  if (from < to && tag.charCodeAt(from) === 0x22) from += 1;
  if (to > from && tag.charCodeAt(to - 1) === 0x22) to -= 1;
  return present(tag.slice(from, to));
}

function mediaType(value: string | undefined): string | undefined {
  if (value === undefined) return undefined;
  const semicolon = value.indexOf(";");
  return present((semicolon < 0 ? value : value.slice(0, semicolon)).trim());
}

/** Properties by local name, without a prototype: a property may be named "__proto__". */
type Recorded = Record<string, string>;

function recordedProperties(): Recorded {
  return Object.create(null) as Recorded;
}

function buildEntry(href: string, properties: Recorded, collection: boolean): DavEntry {
  const entry: { -readonly [K in keyof DavEntry]: DavEntry[K] } = {
    href: hrefPath(href),
    resourceType: collection ? "collection" : "file",
    favorite: flag(present(properties["favorite"])),
    hasPreview: flag(present(properties["has-preview"])),
    properties,
  };
  const displayName = present(properties["displayname"]);
  if (displayName !== undefined) entry.displayName = displayName;
  const contentType = mediaType(present(properties["getcontenttype"]));
  if (contentType !== undefined) entry.contentType = contentType;
  const contentLength = integer(present(properties["getcontentlength"]));
  if (contentLength !== undefined) entry.contentLength = contentLength;
  const lastModified = httpDate(present(properties["getlastmodified"]));
  if (lastModified !== undefined) entry.lastModified = lastModified;
  const etag = entityTag(present(properties["getetag"]));
  if (etag !== undefined) entry.etag = etag;
  const fileId = present(properties["fileid"]);
  if (fileId !== undefined) entry.fileId = fileId;
  const permissions = present(properties["permissions"]);
  if (permissions !== undefined) entry.permissions = permissions;
  const size = integer(present(properties["size"]));
  if (size !== undefined) entry.size = size;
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

function recordProperties(prop: Element, recorded: Recorded): boolean | undefined {
  let collection: boolean | undefined;
  for (let property = prop.firstElementChild; property !== null; property = property.nextElementSibling) {
    const name = property.localName;
    if (name === "resourcetype") collection = firstChild(property, "collection") !== undefined;
    if (!(name in recorded)) recorded[name] = (property.textContent ?? "").trim();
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
    const recorded = recordedProperties();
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

const OPEN = 0;
const CLOSE = 1;
const EMPTY = 2;

/**
 * Local names seen before, by their length and first letter: the same few names make every tag.
 * Shared by every reading (each name is checked against the text before it is taken).
 */
const NAMES = new Array<string | undefined>(64 * 0x80).fill(undefined);

/**
 * The tags of a text in order, as columns rather than an object each: a large folder makes some
 * two hundred thousand tags, all alive until the end of the reading, which the collector would
 * otherwise copy and promote.
 */
class Tags {
  kind = new Uint8Array(1024);
  readonly local: string[] = [];
  /** Position of "<". */
  start = new Int32Array(1024);
  /** Position after ">". */
  end = new Int32Array(1024);
  length = 0;
  /** Where a text still arriving stopped being read: a construct that may go on in the next piece. */
  stop = 0;

  constructor(private readonly xml: string) {}

  /** The local name from `from` to `to`, the one string already made for it when there is one. */
  name(from: number, to: number): string {
    const length = to - from;
    const first = this.xml.charCodeAt(from);
    if (length >= 64 || first >= 0x80) return this.xml.slice(from, to);
    const key = length * 0x80 + first;
    const known = NAMES[key];
    if (known !== undefined && this.xml.startsWith(known, from)) return known;
    const made = this.xml.slice(from, to);
    NAMES[key] = made;
    return made;
  }

  push(kind: number, local: string, start: number, end: number): void {
    const at = this.length;
    if (at === this.kind.length) {
      const grown = <A extends Uint8Array | Int32Array>(old: A, made: A): A => {
        made.set(old);
        return made;
      };
      this.kind = grown(this.kind, new Uint8Array(at * 2));
      this.start = grown(this.start, new Int32Array(at * 2));
      this.end = grown(this.end, new Int32Array(at * 2));
    }
    this.kind[at] = kind;
    this.start[at] = start;
    this.end[at] = end;
    this.local.push(local);
    this.length = at + 1;
  }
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

/** NAME_END or "<", read from the character code: a test per character of every name is most of a listing's reading. */
function endsName(xml: string, at: number): boolean {
  const code = xml.charCodeAt(at);
  if (code >= 0x80) return NAME_END.test(xml[at]!);
  return code === 0x20 || (code >= 0x09 && code <= 0x0d) || code === 0x2f || code === 0x3e || code === 0x3c;
}

/**
 * One linear pass; comments, CDATA, declarations and instructions produce no tag. A text that is
 * not `whole` is the beginning of one still arriving: the scan stops before the first construct
 * whose end is not in it yet, and says where in `stop`.
 */
function scanTags(xml: string, whole = true): Tags {
  const tags = new Tags(xml);
  let at = xml.indexOf("<");
  while (at >= 0 && at < xml.length) {
    let next: number;
    const second = xml.charCodeAt(at + 1);
    if (second === 0x21 /* ! */) {
      if (xml.startsWith("<!--", at)) next = skipPast(xml, at + 4, "-->");
      else if (xml.startsWith("<![CDATA[", at)) next = skipPast(xml, at + 9, "]]>");
      else next = skipDoctype(xml, at + 2);
    } else if (second === 0x3f /* ? */) next = skipPast(xml, at + 2, "?>");
    else next = scanElementTag(xml, at, tags);
    // Whatever runs to the end of a text still arriving may go on, or be something else, in the rest.
    if (next >= xml.length && !whole) {
      tags.stop = at;
      return tags;
    }
    at = xml.indexOf("<", next);
  }
  tags.stop = xml.length;
  return tags;
}

function scanElementTag(xml: string, at: number, tags: Tags): number {
  const closing = xml.charCodeAt(at + 1) === 0x2f;
  let nameEnd = at + (closing ? 2 : 1);
  const nameStart = nameEnd;
  let localStart = nameStart;
  for (; nameEnd < xml.length; nameEnd += 1) {
    const code = xml.charCodeAt(nameEnd);
    if (code === 0x3a /* : */) localStart = nameEnd + 1;
    else if (code <= 0x3e /* > */ || code >= 0x80) {
      if (endsName(xml, nameEnd)) break;
    }
  }
  if (nameEnd === nameStart) return at + 1;
  // The tag ends at the first ">", unless a "<" comes before it: then this was not a tag. Most
  // tags have nothing after their name, so what is looked through is their attributes at most.
  const gt = xml.indexOf(">", nameEnd);
  if (gt < 0) {
    const lt = xml.indexOf("<", nameEnd);
    return lt < 0 ? xml.length : lt;
  }
  for (let inside = nameEnd; inside < gt; inside += 1) if (xml.charCodeAt(inside) === 0x3c) return inside;
  const end = gt;
  const local = tags.name(localStart, nameEnd);
  tags.push(closing ? CLOSE : xml.charCodeAt(end - 1) === 0x2f ? EMPTY : OPEN, local, at, end + 1);
  return end + 1;
}

/** Finds, by binary search, the first closing tag of a local name after a position. */
class Closings {
  private readonly byName = new Map<string, number[]>();

  constructor(private readonly tags: Tags) {
    for (let index = 0; index < tags.length; index += 1) {
      if (tags.kind[index] !== CLOSE) continue;
      const local = tags.local[index]!;
      const list = this.byName.get(local);
      if (list) list.push(index);
      else this.byName.set(local, [index]);
    }
  }

  after(local: string, index: number, limit: number): number | undefined {
    // Most elements hold text alone: their closing tag is the next tag.
    const next = index + 1;
    if (next < limit && this.tags.kind[next] === CLOSE && this.tags.local[next] === local) return next;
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
function blocks(tags: Tags, closings: Closings, local: string, from: number, limit: number): Block[] {
  const found: Block[] = [];
  for (let i = from; i < limit; i += 1) {
    if (tags.kind[i] !== OPEN || tags.local[i] !== local) continue;
    const close = closings.after(local, i, limit);
    if (close === undefined) break;
    found.push({ open: i, close });
    i = close;
  }
  return found;
}

const NAMED = new Map([
  ["lt", "<"],
  ["gt", ">"],
  ["quot", '"'],
  ["apos", "'"],
  ["amp", "&"],
]);

function isHexDigit(code: number): boolean {
  return isDigit(code) || ((code | 0x20) >= 0x61 && (code | 0x20) <= 0x66);
}

/**
 * What the reference from "&" at `amp` to ";" at `semicolon` stands for; undefined when it is
 * none of XML's five names nor a valid character number.
 */
function entityValue(text: string, amp: number, semicolon: number): string | undefined {
  const from = amp + 1;
  if (text.charCodeAt(from) !== 0x23 /* # */) return semicolon - from <= 4 ? NAMED.get(text.slice(from, semicolon)) : undefined;
  const hex = text.charCodeAt(from + 1) === 0x78; /* x */
  const digits = from + (hex ? 2 : 1);
  if (digits === semicolon) return undefined;
  for (let at = digits; at < semicolon; at += 1) if (!(hex ? isHexDigit : isDigit)(text.charCodeAt(at))) return undefined;
  const code = Number.parseInt(text.slice(digits, semicolon), hex ? 16 : 10);
  return code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff) ? String.fromCodePoint(code) : undefined;
}

/**
 * One pass, so that "&amp;lt;" stays "&lt;" and "&#38;lt;" never becomes "<"; a reference that
 * stands for nothing stays as written.
 */
function decodeEntities(text: string): string {
  let amp = text.indexOf("&");
  if (amp < 0) return text;
  let decoded = "";
  let copied = 0;
  let semicolon = -1;
  while (amp >= 0) {
    if (semicolon <= amp) semicolon = text.indexOf(";", amp + 1);
    if (semicolon < 0) break;
    const value = entityValue(text, amp, semicolon);
    if (value !== undefined) {
      decoded += text.slice(copied, amp) + value;
      copied = semicolon + 1;
    }
    amp = text.indexOf("&", value !== undefined ? copied : amp + 1);
  }
  return copied === 0 ? text : decoded + text.slice(copied);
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

export function parseMultiStatusWithRegex(xml: string): DavEntry[] {
  const entries: DavEntry[] = [];
  readResponses(xml, true, entries);
  return entries;
}

/**
 * Adds the entries of the responses of `xml` to `entries`. A text that is not `whole` is the
 * beginning of one still arriving: only its closed responses are read, and the answer is where
 * the rest starts, to be read again with what follows; a whole text is read to its end.
 */
function readResponses(xml: string, whole: boolean, entries: DavEntry[]): number {
  const tags = scanTags(xml, whole);
  const closings = new Closings(tags);
  for (let i = 0; i < tags.length; i += 1) {
    if (tags.kind[i] !== OPEN || tags.local[i] !== "response") continue;
    const close = closings.after("response", i, tags.length);
    // Unclosed in a whole text, a response ends the reading.
    if (close === undefined) return whole ? xml.length : tags.start[i]!;
    readResponse(xml, tags, closings, { open: i, close }, entries);
    i = close;
  }
  return tags.stop;
}

function readResponse(xml: string, tags: Tags, closings: Closings, response: Block, entries: DavEntry[]): void {
  const inResponse = { from: response.open + 1, limit: response.close };
  const propstats = blocks(tags, closings, "propstat", inResponse.from, inResponse.limit);
  // The response's own href, not one inside a property such as `owner`.
  const href = firstText(xml, tags, closings, "href", inResponse, propstats);
  if (href === undefined) return;
  const recorded = recordedProperties();
  let collection = false;
  for (const propstat of propstats) {
    const inPropstat = { from: propstat.open + 1, limit: propstat.close };
    const prop = blocks(tags, closings, "prop", inPropstat.from, inPropstat.limit)[0];
    if (!prop || !statusCounts(firstText(xml, tags, closings, "status", inPropstat, [prop]))) continue;
    collection = recordDirectChildren(xml, tags, closings, prop, recorded) || collection;
  }
  entries.push(buildEntry(href, recorded, collection));
}

/** Reads a multistatus while its text arrives, piece by piece. */
export interface MultiStatusReader {
  /** The next piece of the text. */
  feed(piece: string): void;
  /** The entries of `text`, the whole answer: read here whole unless it is what was fed. */
  finish(text: string): DavEntry[];
}

/**
 * Text gathered before a reading: small pieces (as Node's fetch gives them) are read together, a
 * reading each costing its tables; the web view's pieces are larger than this.
 */
const FEED_BATCH = 512 * 1024;

/**
 * The responses closed so far are read as pieces arrive, so that most of a large listing is read
 * while the rest is still on its way; the entries are those of the whole text. What a reading
 * leaves (an unfinished response) is read again with what follows, only once at least as much
 * new text has come, so that the work stays linear in the text.
 */
export function multiStatusReader(
  /** Sees the entries read so far, the same growing list, after each reading that added some. */
  onRead?: (entries: readonly DavEntry[]) => void,
  batch = FEED_BATCH,
): MultiStatusReader {
  const entries: DavEntry[] = [];
  let pending: string[] = [];
  let pendingLength = 0;
  let left = 0;
  let fed = 0;
  return {
    feed(piece) {
      fed += piece.length;
      pending.push(piece);
      pendingLength += piece.length;
      if (pendingLength < batch || pendingLength < 2 * left) return;
      const text = pending.join("");
      const before = entries.length;
      const rest = text.slice(readResponses(text, false, entries));
      pending = [rest];
      pendingLength = left = rest.length;
      if (entries.length > before) onRead?.(entries);
    },
    finish(text) {
      if (fed !== text.length) return parseMultiStatusWithRegex(text);
      readResponses(pending.join(""), true, entries);
      return entries;
    },
  };
}

/**
 * The text of the first `local` element from `from` to `limit`, leaving out the blocks of `skip`
 * (sorted); undefined when there is none. A self-closing element has the empty text.
 */
function firstText(
  xml: string,
  tags: Tags,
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
    if (tags.local[i] !== local || tags.kind[i] === CLOSE) continue;
    const close = tags.kind[i] === OPEN ? closings.after(local, i, range.limit) : undefined;
    return close === undefined ? "" : textIn(xml, tags.end[i]!, tags.start[close]!);
  }
  return undefined;
}

/** The text of the markup from `from` to `to`, without a copy of it when it holds no markup. */
function textIn(xml: string, from: number, to: number): string {
  const lt = xml.indexOf("<", from);
  if (lt < 0 || lt >= to) return decodeEntities(xml.slice(from, to)).trim();
  return textOf(xml.slice(from, to));
}

function holdsTag(tags: Tags, local: string, from: number, limit: number): boolean {
  for (let i = from; i < limit; i += 1) if (tags.local[i] === local && tags.kind[i] !== CLOSE) return true;
  return false;
}

/** Records the text of each property not recorded yet; answers whether it recorded a collection's resource type. */
function recordDirectChildren(xml: string, tags: Tags, closings: Closings, prop: Block, recorded: Recorded): boolean {
  let collection = false;
  for (let i = prop.open + 1; i < prop.close; i += 1) {
    const kind = tags.kind[i];
    if (kind === CLOSE) continue;
    const local = tags.local[i]!;
    const open = i;
    const close = kind === OPEN ? closings.after(local, i, prop.close) : undefined;
    if (close !== undefined) i = close;
    if (local in recorded) continue;
    recorded[local] = close === undefined ? "" : textIn(xml, tags.end[open]!, tags.start[close]!);
    if (local === "resourcetype" && close !== undefined) collection = holdsTag(tags, "collection", open + 1, close);
  }
  return collection;
}

/**
 * The text reader, wherever the page runs: in the web view it reads a folder of thousands of
 * entries in less time than the XML parser and the walk over its document (a fifth less for the
 * whole listing of 5,000), and it reads the documents the parser refuses. The parser's reader is
 * kept as the measure the text reader is checked against.
 */
export function parseMultiStatus(xml: string | null | undefined): DavEntry[] {
  if (!xml) return [];
  return parseMultiStatusWithRegex(xml);
}
