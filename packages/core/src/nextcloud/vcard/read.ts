// vCard reader: 3.0 and 4.0, and 2.1 as phones still export it (QUOTED-PRINTABLE values with their
// CHARSET, soft line breaks). Every line is kept beside the fields read, so that a rewrite can carry
// what the domain ignores; an embedded photo becomes an address only when it is an image.
import { err, ok, type Result } from "@norvel/types";
import { validation } from "../../errors";
import { isoOf, utcMs } from "../ical/time";
import { labelFromAppleLabel, labelFromTypes } from "./labels";

export interface VCardProperty {
  /** Prefix before "." such as item1, or null. */
  readonly group: string | null;
  /** Upper case. */
  readonly name: string;
  /** Upper-case key to its values. */
  readonly params: Readonly<Record<string, readonly string[]>>;
  /** Raw: still escaped, not split (a QUOTED-PRINTABLE value is decoded, in its CHARSET). */
  readonly value: string;
  /** The unfolded line as read. */
  readonly line: string;
  /** The value was QUOTED-PRINTABLE (vCard 2.1): the line cannot be written back as it stands. */
  readonly quotedPrintable?: boolean;
}

/** The line an e-mail address, phone or postal address was read from, and its group (item1...). */
export interface VCardSource {
  readonly group: string | null;
  readonly property: VCardProperty;
}

export interface VCardName {
  readonly family: string;
  readonly given: string;
  readonly additional: string;
  readonly prefix: string;
  readonly suffix: string;
}

export interface VCardAddress {
  readonly source?: VCardSource;
  readonly label: string;
  readonly poBox: string;
  readonly extended: string;
  readonly street: string;
  readonly city: string;
  readonly region: string;
  readonly postalCode: string;
  readonly country: string;
}

export interface ParsedVCard {
  readonly version: string;
  readonly uid: string;
  readonly formattedName: string;
  readonly name: VCardName;
  readonly organization: string;
  readonly jobTitle: string;
  readonly emails: readonly { readonly label: string; readonly address: string; readonly source?: VCardSource }[];
  readonly phones: readonly { readonly label: string; readonly number: string; readonly source?: VCardSource }[];
  readonly addresses: readonly VCardAddress[];
  readonly note: string;
  readonly categories: readonly string[];
  readonly photoUrl: string | null;
  readonly revision: string | null;
  /** KIND (4.0) or X-ADDRESSBOOKSERVER-KIND (Apple's 3.0), lower case; "" when the card says none. */
  readonly kind: string;
  readonly properties: readonly VCardProperty[];
}

export interface VCardLimits {
  /** Characters of the whole text. */
  readonly maxChars: number;
  /** Characters of one unfolded line (an embedded photo is one line). */
  readonly maxLineChars: number;
}

export const DEFAULT_VCARD_LIMITS: VCardLimits = { maxChars: 32 * 1024 * 1024, maxLineChars: 16 * 1024 * 1024 };

const QUOTED_PRINTABLE_HEAD = /^[^:]*;\s*(?:ENCODING\s*=\s*)?"?QUOTED-PRINTABLE\b/i;

/**
 * Logical lines. A continuation (a line beginning with a blank or a tab) goes on the line before it;
 * a QUOTED-PRINTABLE value ending in "=" goes on at the start of the next line (vCard 2.1). Each
 * logical line is gathered as pieces and joined once, so that a photo folded over thousands of
 * lines is read in one pass.
 */
export function unfoldLines(text: string): string[] {
  const normalized = text.replace(/\r\n?/g, "\n");
  const lines: string[] = [];
  let pieces: string[] = [];
  let quotedPrintable: boolean | undefined;
  const flush = () => {
    if (pieces.length > 0) lines.push(pieces.length === 1 ? pieces[0]! : pieces.join(""));
    pieces = [];
    quotedPrintable = undefined;
  };
  let softBreak = false;
  for (const line of normalized.split("\n")) {
    const first = line.charCodeAt(0);
    if (softBreak) {
      pieces[pieces.length - 1] = pieces[pieces.length - 1]!.slice(0, -1);
      pieces.push(line);
    } else if (first === 0x20 || first === 0x09) {
      // A continuation without a line before it is dropped.
      if (pieces.length === 0) continue;
      pieces.push(line.slice(1));
    } else {
      flush();
      pieces.push(line);
    }
    const last = pieces[pieces.length - 1]!;
    // The head (name and parameters) is nearly always whole in the first piece.
    softBreak = last.endsWith("=") && (quotedPrintable ??= QUOTED_PRINTABLE_HEAD.test(pieces[0]!.includes(":") ? pieces[0]! : pieces.join("")));
  }
  flush();
  return lines.filter((line) => /\S/.test(line));
}

const ENCODINGS: ReadonlySet<string> = new Set(["QUOTED-PRINTABLE", "BASE64", "B", "8BIT", "7BIT"]);

function decodeBytes(bytes: Uint8Array, charset: string | undefined): string {
  const label = charset?.trim().toLowerCase() ?? "";
  if (label !== "" && label !== "utf-8" && label !== "utf8") {
    try {
      return new TextDecoder(label).decode(bytes);
    } catch {
      // An unknown charset: read as UTF-8 below.
    }
  }
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    // Without a charset, 2.1 writers mostly meant their Windows code page.
    return new TextDecoder("windows-1252").decode(bytes);
  }
}

/** "=XX" escapes to bytes, read in the charset; other characters stand for themselves. */
export function decodeQuotedPrintable(text: string, charset?: string): string {
  const bytes: number[] = [];
  const encoder = new TextEncoder();
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code === 0x3d && /^[0-9A-Fa-f]{2}$/.test(text.slice(i + 1, i + 3))) {
      bytes.push(Number.parseInt(text.slice(i + 1, i + 3), 16));
      i += 2;
    } else if (code === 0x3d && i === text.length - 1) {
      // A soft break left at the very end.
    } else if (code < 0x80) {
      bytes.push(code);
    } else {
      const char = String.fromCodePoint(text.codePointAt(i)!);
      bytes.push(...encoder.encode(char));
      i += char.length - 1;
    }
  }
  return decodeBytes(Uint8Array.from(bytes), charset);
}

/** Splits at `separator` outside double quotes. */
export function splitOutsideQuotes(text: string, separator: string): string[] {
  const pieces: string[] = [];
  let quoted = false;
  let start = 0;
  for (let i = 0; i < text.length; i += 1) {
    const ch = text[i];
    if (ch === '"') quoted = !quoted;
    else if (ch === separator && !quoted) {
      pieces.push(text.slice(start, i));
      start = i + 1;
    }
  }
  pieces.push(text.slice(start));
  return pieces;
}

function unquote(text: string): string {
  const trimmed = text.trim();
  return trimmed.length >= 2 && trimmed.startsWith('"') && trimmed.endsWith('"') ? trimmed.slice(1, -1) : trimmed;
}

/** Where the name and parameters of a line end: its first ":" outside double quotes, or -1. */
export function headEnd(line: string): number {
  let quoted = false;
  for (let i = 0; i < line.length; i += 1) {
    if (line[i] === '"') quoted = !quoted;
    else if (line[i] === ":" && !quoted) return i;
  }
  return -1;
}

export function parseContentLine(line: string): VCardProperty | undefined {
  const colon = headEnd(line);
  if (colon < 0) return undefined;
  const [first = "", ...rest] = splitOutsideQuotes(line.slice(0, colon), ";");
  const dot = first.indexOf(".");
  const group = dot > 0 ? first.slice(0, dot) : null;
  const name = (dot > 0 ? first.slice(dot + 1) : first).trim().toUpperCase();
  if (name === "") return undefined;
  const params = Object.create(null) as Record<string, string[]>;
  const add = (key: string, values: readonly string[]) => {
    params[key] = [...(params[key] ?? []), ...values];
  };
  for (const piece of rest) {
    const equals = piece.indexOf("=");
    if (equals < 0) {
      // The older form, as in EMAIL;WORK, or 2.1's bare encoding (NOTE;QUOTED-PRINTABLE).
      const values = unquote(piece).split(",").map((v) => v.trim()).filter((v) => v !== "");
      if (values.length === 1 && ENCODINGS.has(values[0]!.toUpperCase())) add("ENCODING", values);
      else add("TYPE", values);
      continue;
    }
    const key = piece.slice(0, equals).trim().toUpperCase();
    if (key === "") continue;
    const values = splitOutsideQuotes(piece.slice(equals + 1), ",")
      .flatMap((part) => unquote(part).split(","))
      .map((v) => v.trim())
      .filter((v) => v !== "");
    add(key, values);
  }
  const raw = line.slice(colon + 1);
  if (!params.ENCODING?.some((e) => e.toUpperCase() === "QUOTED-PRINTABLE")) return { group, name, params, value: raw, line };
  // The line breaks a 2.1 value encodes read as the ones a 3.0 value escapes.
  const value = decodeQuotedPrintable(raw, params.CHARSET?.[0]).replace(/\r\n?/g, "\n");
  return { group, name, params, value, line, quotedPrintable: true };
}

function splitUnescaped(value: string, separator: string): string[] {
  const pieces: string[] = [];
  let start = 0;
  for (let i = 0; i < value.length; i += 1) {
    if (value[i] === "\\") i += 1;
    else if (value[i] === separator) {
      pieces.push(value.slice(start, i));
      start = i + 1;
    }
  }
  pieces.push(value.slice(start));
  return pieces;
}

/** Splits at ";" not escaped, leaving the escapes for `unescapeValue`. */
export function splitStructured(value: string): string[] {
  return splitUnescaped(value, ";");
}

/** Splits at "," not escaped, leaving the escapes for `unescapeValue`. */
export function splitList(value: string): string[] {
  return splitUnescaped(value, ",");
}

export function unescapeValue(value: string): string {
  if (!value.includes("\\")) return value;
  return value.replace(/\\(.)/gs, (_, ch: string) => (ch === "n" || ch === "N" ? "\n" : ch));
}

const COMPACT_REVISION = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})(Z|[+-]\d{2}:?\d{2})?$/;

/** ISO, or null when unreadable. */
export function parseRevision(text: string): string | null {
  const trimmed = text.trim();
  const compact = COMPACT_REVISION.exec(trimmed);
  if (compact) {
    const [year, month, day, hour, minute, second] = compact.slice(1, 7).map(Number) as [number, number, number, number, number, number];
    const zone = compact[7] ?? "Z";
    let offset = 0;
    if (zone !== "Z") {
      const digits = zone.replace(":", "");
      offset = (zone.startsWith("-") ? -1 : 1) * (Number(digits.slice(1, 3)) * 60 + Number(digits.slice(3, 5))) * 60_000;
    }
    return isoOf(utcMs(year, month, day, hour, minute, second) - offset) ?? null;
  }
  if (trimmed === "") return null;
  return isoOf(Date.parse(trimmed)) ?? null;
}

const IMAGE_TYPE = /^image\/[a-z0-9][a-z0-9.+-]*$/;
const IMAGE_DATA = /^data:image\/[a-z0-9][a-z0-9.+-]*[;,]/i;

/** An address for a PHOTO line, images only: a data: address is shown as an image, whatever it holds. */
function photoAddress(property: VCardProperty): string | undefined {
  const encoding = property.params.ENCODING?.[0]?.trim().toUpperCase();
  if (encoding === "B" || encoding === "BASE64") {
    const declared = (property.params.MEDIATYPE?.[0] ?? property.params.TYPE?.[0] ?? "JPEG").trim().toLowerCase();
    const type = declared.includes("/") ? declared : `image/${declared === "jpg" ? "jpeg" : declared}`;
    if (!IMAGE_TYPE.test(type)) return undefined;
    return `data:${type};base64,${property.value.replace(/\s+/g, "")}`;
  }
  const value = property.value.trim();
  if (/^data:/i.test(value)) return IMAGE_DATA.test(value) ? value : undefined;
  return /^https?:\/\//i.test(value) ? value : undefined;
}

function text(value: string): string {
  return unescapeValue(value).trim();
}

function component(parts: readonly string[], index: number): string {
  return text(parts[index] ?? "");
}

function readCard(properties: VCardProperty[]): ParsedVCard {
  let version = "";
  let uid = "";
  let fn = "";
  let name: VCardName = { family: "", given: "", additional: "", prefix: "", suffix: "" };
  let organization = "";
  let jobTitle = "";
  let note = "";
  let photoUrl: string | null = null;
  let revision: string | null = null;
  let kind = "";
  const emails: { label: string; address: string; source: VCardSource }[] = [];
  const phones: { label: string; number: string; source: VCardSource }[] = [];
  const addresses: VCardAddress[] = [];
  const categories: string[] = [];
  // Phones group a line with its label: item1.EMAIL beside item1.X-ABLabel.
  const groupLabels = new Map<string, string>();
  for (const property of properties) {
    if (property.name !== "X-ABLABEL" || property.group === null) continue;
    const label = labelFromAppleLabel(text(property.value));
    if (label !== "" && !groupLabels.has(property.group.toLowerCase())) groupLabels.set(property.group.toLowerCase(), label);
  }
  for (const property of properties) {
    const source: VCardSource = { group: property.group, property };
    const label = () =>
      (property.group === null ? undefined : groupLabels.get(property.group.toLowerCase())) ?? labelFromTypes(property.params.TYPE ?? []);
    switch (property.name) {
      case "VERSION":
        version = property.value.trim();
        break;
      case "UID":
        uid = text(property.value).replace(/^urn:uuid:/i, "");
        break;
      case "FN":
        fn = text(property.value);
        break;
      case "N": {
        const parts = splitStructured(property.value);
        name = {
          family: component(parts, 0),
          given: component(parts, 1),
          additional: component(parts, 2),
          prefix: component(parts, 3),
          suffix: component(parts, 4),
        };
        break;
      }
      case "ORG":
        organization = component(splitStructured(property.value), 0);
        break;
      case "TITLE":
        jobTitle = text(property.value);
        break;
      case "NOTE":
        note = text(property.value);
        break;
      case "EMAIL": {
        const address = text(property.value).replace(/^mailto:/i, "").trim();
        if (address !== "") emails.push({ label: label(), address, source });
        break;
      }
      case "TEL": {
        const number = text(property.value).replace(/^tel:/i, "").trim();
        if (number !== "") phones.push({ label: label(), number, source });
        break;
      }
      case "ADR": {
        const parts = splitStructured(property.value);
        const address: VCardAddress = {
          source,
          label: label(),
          poBox: component(parts, 0),
          extended: component(parts, 1),
          street: component(parts, 2),
          city: component(parts, 3),
          region: component(parts, 4),
          postalCode: component(parts, 5),
          country: component(parts, 6),
        };
        if ([0, 1, 2, 3, 4, 5, 6].some((i) => component(parts, i) !== "")) addresses.push(address);
        break;
      }
      case "CATEGORIES":
        // Every line counts: a card may spread its groups over several.
        categories.push(...splitList(property.value).map(text).filter((c) => c !== ""));
        break;
      case "PHOTO":
        photoUrl ??= photoAddress(property) ?? null;
        break;
      case "REV":
        revision = parseRevision(property.value);
        break;
      case "KIND":
      case "X-ADDRESSBOOKSERVER-KIND":
        kind ||= text(property.value).trim().toLowerCase();
        break;
    }
  }
  const formattedName = fn || `${name.given} ${name.family}`.trim();
  return {
    version: version || "3.0",
    uid,
    formattedName,
    name,
    organization,
    jobTitle,
    emails,
    phones,
    addresses,
    note,
    categories,
    photoUrl,
    revision,
    kind,
    properties,
  };
}

/** Every card of a text, or a failure naming the limit that the text exceeds. */
/** The line trimmed and upper-cased when it is short enough to be BEGIN:VCARD or END:VCARD (a photo line is not copied). */
function markerOf(line: string): string {
  let start = 0;
  let end = line.length;
  while (start < end && line.charCodeAt(start) <= 0x20) start += 1;
  while (end > start && line.charCodeAt(end - 1) <= 0x20) end -= 1;
  return end - start <= "BEGIN:VCARD".length ? line.slice(start, end).toUpperCase() : "";
}

export function readVCards(source: string, limits: VCardLimits = DEFAULT_VCARD_LIMITS): Result<ParsedVCard[]> {
  if (source.length > limits.maxChars) return err(validation("Carnet trop volumineux", { details: { category: "too_big" } }));
  const cards: ParsedVCard[] = [];
  let open: VCardProperty[] | null = null;
  for (const line of unfoldLines(source)) {
    if (line.length > limits.maxLineChars) {
      return err(validation("Ligne de fiche trop longue", { details: { category: "line_too_long" } }));
    }
    const marker = markerOf(line);
    if (marker === "BEGIN:VCARD") {
      open = [];
      continue;
    }
    if (marker === "END:VCARD") {
      if (open && open.length > 0) cards.push(readCard(open));
      open = null;
      continue;
    }
    const property = open ? parseContentLine(line) : undefined;
    if (property) open!.push(property);
  }
  return ok(cards);
}

export function parseVCards(source: string, limits?: VCardLimits): ParsedVCard[] {
  const read = readVCards(source, limits);
  return read.ok ? read.value : [];
}

export function parseVCard(source: string, limits?: VCardLimits): ParsedVCard | undefined {
  return parseVCards(source, limits)[0];
}
