// vCard writer: the fields the suite manages, then every other line of the card being rewritten,
// unchanged (photo, birthday, other clients' X- fields...), so a change of one field never loses them.
// A card is written back in its own version when that is 3.0 or 4.0, else (2.1) as 3.0; its UID, and
// the group and line of every item the user left as it was, are kept.
import { foldLine as foldToWidth, joinLines } from "../ical/lines";
import { formatUtcDateTime } from "../ical/time";
import { randomUid } from "../uid";
import { isStandardLabel, typesFromLabel, typeToken } from "./labels";
import {
  headEnd,
  parseVCard,
  splitOutsideQuotes,
  splitStructured,
  unescapeValue,
  type ParsedVCard,
  type VCardProperty,
  type VCardSource,
} from "./read";

export const VCARD_FAVORITE_CATEGORY = "Favoris";
export const VCARD_PRODID = "-//NorvelSuite//CardDAV 1.0//FR";
export const VCARD_FOLD_BYTES = 74;

export interface VCardDraftAddress {
  readonly label: string;
  readonly street: string;
  readonly postalCode: string;
  readonly city: string;
  readonly country: string;
  readonly region?: string;
  readonly poBox?: string;
  readonly extended?: string;
}

export interface VCardDraft {
  readonly uid?: string;
  readonly firstName: string;
  readonly lastName: string;
  readonly displayName?: string;
  /** The user left the name as it was: N is written back as read (a given name alone, a company's empty N). */
  readonly nameAsRead?: boolean;
  readonly company?: string;
  readonly jobTitle?: string;
  readonly emails: readonly { readonly label: string; readonly address: string }[];
  readonly phones: readonly { readonly label: string; readonly number: string }[];
  readonly addresses: readonly VCardDraftAddress[];
  readonly notes?: string;
  readonly groups: readonly string[];
  readonly favorite: boolean;
}

export interface BuildVCardOptions {
  /** The card being rewritten: its other lines are carried over. */
  readonly preserveFrom?: string;
  /** REV; now by default. */
  readonly revision?: Date | string;
}

const MANAGED: ReadonlySet<string> = new Set([
  "BEGIN",
  "END",
  "VERSION",
  "PRODID",
  "UID",
  "FN",
  "N",
  "ORG",
  "TITLE",
  "EMAIL",
  "TEL",
  "ADR",
  "NOTE",
  "CATEGORIES",
  "REV",
]);

/** By code point, 74 octets of UTF-8 at most per physical line. */
export function foldLine(line: string): string {
  return foldToWidth(line, VCARD_FOLD_BYTES);
}

export function escapeValue(value: string): string {
  return value
    .replace(/\\/g, "\\\\")
    .replace(/\r\n|\r|\n/g, "\\n")
    .replace(/;/g, "\\;")
    .replace(/,/g, "\\,");
}

export function isFavoriteCategory(category: string): boolean {
  return category.normalize("NFD").replace(/[\u0300-\u036f]/g, "").trim().toLowerCase() === "favoris";
}

/** An item of the card being rewritten, matched at most once by an item of the draft. */
interface PreviousItem {
  readonly key: string;
  readonly label: string;
  readonly value: string;
  readonly source: VCardSource;
  matched: boolean;
}

interface TypedItem {
  readonly label: string;
  /** Escaped value. */
  readonly value: string;
  readonly key: string;
}

/** What the item lines of a rewrite decided about the groups of the card being rewritten. */
interface GroupChanges {
  /** Groups whose every item is gone: their labels would point at nothing. */
  readonly removed: Set<string>;
  /** Groups whose item has a new label. */
  readonly relabelled: Map<string, string>;
}

function groupKey(group: string | null): string | null {
  return group === null ? null : group.toLowerCase();
}

function prefixed(group: string | null, line: string): string {
  return group === null ? line : `${group}.${line}`;
}

const ENCODINGS_DROPPED: ReadonlySet<string> = new Set(["QUOTED-PRINTABLE", "8BIT", "7BIT"]);

function parameterValue(value: string): string {
  return /[;:,]/.test(value) ? `"${value.replace(/"/g, "")}"` : value;
}

/**
 * A line of another version written as plain 3.0: QUOTED-PRINTABLE decoded and CHARSET dropped (the
 * text is UTF-8 now), 2.1's bare types as TYPE, BASE64 as "b".
 */
function plainLine(property: VCardProperty): string {
  let head = property.name;
  let base64 = false;
  for (const [key, values] of Object.entries(property.params)) {
    if (key === "CHARSET") continue;
    let kept = [...values];
    if (key === "ENCODING") {
      kept = kept.filter((v) => !ENCODINGS_DROPPED.has(v.toUpperCase())).map((v) => (v.toUpperCase() === "BASE64" ? "b" : v));
      base64 = kept.some((v) => v.toUpperCase() === "B");
    }
    if (kept.length > 0) head += `;${key}=${kept.map(parameterValue).join(",")}`;
  }
  const value = base64 ? property.value.replace(/\s+/g, "") : property.value.replace(/\r\n|\r|\n/g, "\\n");
  return prefixed(property.group, `${head}:${value}`);
}

function typedLine(name: string, label: string, value: string): string {
  const tokens = typesFromLabel(label)
    .map(typeToken)
    .filter((token) => token !== "");
  return `${name}${tokens.length > 0 ? `;TYPE=${tokens.join(",")}` : ""}:${value}`;
}

/** The head of a line with its TYPE replaced by the label's types, a preference kept, every other parameter as written. */
function relabelledHead(head: string, property: VCardProperty, label: string): string {
  const [name = "", ...parameters] = splitOutsideQuotes(head, ";");
  const others = parameters.filter((segment) => {
    const equals = segment.indexOf("=");
    return equals >= 0 && segment.slice(0, equals).trim().toUpperCase() !== "TYPE";
  });
  const preferred = (property.params.TYPE ?? []).some((type) => type.toUpperCase() === "PREF");
  const tokens = [...typesFromLabel(label).map(typeToken).filter((token) => token !== ""), ...(preferred ? ["pref"] : [])];
  return [name, ...others, ...(tokens.length > 0 ? [`TYPE=${tokens.join(",")}`] : [])].join(";");
}

function categoriesOf(groups: readonly string[], favorite: boolean): string[] {
  const kept = groups.map((g) => g.trim()).filter((g) => g !== "");
  if (favorite) return kept.some(isFavoriteCategory) ? kept : [...kept, VCARD_FAVORITE_CATEGORY];
  return kept.filter((g) => !isFavoriteCategory(g));
}

const phoneKey = (number: string) => number.replace(/[\s.()/-]/g, "");
const addressKey = (parts: readonly string[]) => parts.map((p) => p.trim().toLowerCase()).join("\u0000");

function addressParts(address: VCardDraftAddress): string[] {
  return [address.poBox ?? "", address.extended ?? "", address.street, address.city, address.region ?? "", address.postalCode, address.country];
}

function previousItems(previous: ParsedVCard | undefined, name: "EMAIL" | "TEL" | "ADR"): PreviousItem[] {
  if (!previous) return [];
  const items: PreviousItem[] = [];
  const add = (key: string, label: string, value: string, source: VCardSource | undefined) => {
    if (source) items.push({ key, label, value, source, matched: false });
  };
  if (name === "EMAIL") for (const e of previous.emails) add(e.address.toLowerCase(), e.label, escapeValue(e.address), e.source);
  if (name === "TEL") for (const p of previous.phones) add(phoneKey(p.number), p.label, escapeValue(p.number), p.source);
  if (name === "ADR") {
    for (const a of previous.addresses) {
      const parts = [a.poBox, a.extended, a.street, a.city, a.region, a.postalCode, a.country];
      add(addressKey(parts), a.label, parts.map(escapeValue).join(";"), a.source);
    }
  }
  return items;
}

/**
 * The lines of one kind of item. An item the user left as it was is its line as read; one that
 * changed keeps its group (so its label still points at it); a new one has none.
 */
function itemLines(
  name: "EMAIL" | "TEL" | "ADR",
  items: readonly TypedItem[],
  previous: PreviousItem[],
  sameVersion: boolean,
  changes: GroupChanges,
): string[] {
  const matches: (PreviousItem | undefined)[] = items.map((item) => {
    const found = previous.find((p) => !p.matched && p.key === item.key);
    if (found) found.matched = true;
    return found;
  });
  // An edited value keeps the group of the item of the same label it replaces.
  items.forEach((item, i) => {
    if (matches[i]) return;
    const found = previous.find((p) => !p.matched && p.label === item.label);
    if (found) found.matched = true;
    matches[i] = found;
  });
  const kept = new Set(matches.flatMap((m) => (m && m.source.group !== null ? [groupKey(m.source.group)!] : [])));
  for (const p of previous) {
    if (!p.matched && p.source.group !== null && !kept.has(groupKey(p.source.group)!)) changes.removed.add(groupKey(p.source.group)!);
  }
  return items.map((item, i) => {
    const match = matches[i];
    if (!match) return typedLine(name, item.label, item.value);
    const { property, group } = match.source;
    const asRead = sameVersion && !property.quotedPrintable;
    if (asRead && match.label === item.label && match.value === item.value) return property.line;
    if (group !== null && match.label !== item.label) changes.relabelled.set(groupKey(group)!, item.label);
    if (!asRead) return prefixed(group, typedLine(name, item.label, item.value));
    // Its parameters stay as written (PREF, VALUE, another client's own): only what the user changed
    // is replaced. A label that X-ABLabel carries leaves TYPE as it was, rather than making one up.
    const head = property.line.slice(0, headEnd(property.line));
    if (match.label === item.label || (group !== null && !isStandardLabel(item.label))) return `${head}:${item.value}`;
    return `${relabelledHead(head, property, item.label)}:${item.value}`;
  });
}

export function buildVCard(draft: VCardDraft, options: BuildVCardOptions = {}): string {
  const previous = options.preserveFrom !== undefined ? parseVCard(options.preserveFrom) : undefined;
  const version = previous?.version === "4.0" ? "4.0" : "3.0";
  const sameVersion = previous !== undefined && previous.version === version;
  const propertyOf = (name: string) => previous?.properties.find((p) => p.name === name);
  const grouped = (name: string, line: string) => prefixed(propertyOf(name)?.group ?? null, line);
  const first = draft.firstName.trim();
  const last = draft.lastName.trim();
  const company = draft.company?.trim() ?? "";
  const fullName = draft.displayName?.trim() || `${first} ${last}`.trim();
  const firstEmail = draft.emails.map((e) => e.address.trim()).find((a) => a !== "");
  const lines = ["BEGIN:VCARD", `VERSION:${version}`, `PRODID:${VCARD_PRODID}`];
  // The UID as the card has it, "urn:uuid:" included: the server refuses a card whose UID changed.
  const uid = propertyOf("UID");
  const wantedUid = draft.uid?.trim() ?? "";
  if (uid && previous && (wantedUid === "" || wantedUid === previous.uid)) lines.push(sameVersion && !uid.quotedPrintable ? uid.line : plainLine(uid));
  else lines.push(`UID:${escapeValue(wantedUid || randomUid())}`);
  lines.push(grouped("FN", `FN:${escapeValue(fullName || company || firstEmail || "Sans nom")}`));
  const name = previous?.name;
  const readN = draft.nameAsRead ? propertyOf("N") : undefined;
  if (readN) lines.push(sameVersion && !readN.quotedPrintable ? readN.line : plainLine(readN));
  else if (draft.nameAsRead && name) lines.push(`N:${[name.family, name.given, name.additional, name.prefix, name.suffix].map(escapeValue).join(";")}`);
  else lines.push(grouped("N", `N:${[last, first, name?.additional ?? "", name?.prefix ?? "", name?.suffix ?? ""].map(escapeValue).join(";")}`));
  if (company !== "") {
    // Department and unit of the card being rewritten stay.
    const org = propertyOf("ORG");
    const further = org ? splitStructured(org.value).slice(1).map((c) => unescapeValue(c).trim()).filter((c) => c !== "") : [];
    lines.push(grouped("ORG", `ORG:${[company, ...further].map(escapeValue).join(";")}`));
  }
  const title = draft.jobTitle?.trim();
  if (title) lines.push(grouped("TITLE", `TITLE:${escapeValue(title)}`));
  const changes: GroupChanges = { removed: new Set(), relabelled: new Map() };
  const emails = draft.emails
    .map((e) => e.address.trim())
    .flatMap((address, i) => (address === "" ? [] : [{ label: draft.emails[i]!.label, value: escapeValue(address), key: address.toLowerCase() }]));
  lines.push(...itemLines("EMAIL", emails, previousItems(previous, "EMAIL"), sameVersion, changes));
  const phones = draft.phones
    .map((p) => p.number.trim())
    .flatMap((number, i) => (number === "" ? [] : [{ label: draft.phones[i]!.label, value: escapeValue(number), key: phoneKey(number) }]));
  lines.push(...itemLines("TEL", phones, previousItems(previous, "TEL"), sameVersion, changes));
  const addresses = draft.addresses.flatMap((address) => {
    const parts = addressParts(address);
    if (!parts.some((p) => p.trim() !== "")) return [];
    return [{ label: address.label, value: parts.map(escapeValue).join(";"), key: addressKey(parts) }];
  });
  lines.push(...itemLines("ADR", addresses, previousItems(previous, "ADR"), sameVersion, changes));
  const notes = draft.notes?.trim();
  if (notes) lines.push(grouped("NOTE", `NOTE:${escapeValue(notes)}`));
  const categories = categoriesOf(draft.groups, draft.favorite);
  if (categories.length > 0) lines.push(grouped("CATEGORIES", `CATEGORIES:${categories.map(escapeValue).join(",")}`));
  for (const property of previous?.properties ?? []) {
    if (MANAGED.has(property.name)) continue;
    const group = groupKey(property.group);
    // Apple's item attributes (X-ABLabel, X-ABADR) follow their item.
    if (group !== null && property.name.startsWith("X-AB")) {
      if (changes.removed.has(group)) continue;
      const label = changes.relabelled.get(group);
      if (label !== undefined && property.name === "X-ABLABEL") {
        if (!isStandardLabel(label)) lines.push(prefixed(property.group, `X-ABLabel:${escapeValue(label)}`));
        continue;
      }
    }
    lines.push(sameVersion && !property.quotedPrintable ? property.line : plainLine(property));
  }
  lines.push(`REV:${formatUtcDateTime(options.revision instanceof Date ? options.revision.getTime() : (options.revision ?? Date.now()))}`);
  lines.push("END:VCARD");
  return joinLines(lines, VCARD_FOLD_BYTES);
}
