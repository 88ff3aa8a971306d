// vCard 3.0 writer: the fields the suite manages, then every other line of the card being rewritten,
// unchanged (photo, birthday, other clients' X- fields...), so a change of one field never loses them.
import { foldLine as foldToWidth, joinLines } from "../ical/lines";
import { formatUtcDateTime } from "../ical/time";
import { randomUid } from "../uid";
import { typesFromLabel, typeToken } from "./labels";
import { parseVCard, splitStructured, unescapeValue } from "./read";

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

function typedLine(name: string, label: string, value: string): string {
  const tokens = typesFromLabel(label)
    .map(typeToken)
    .filter((token) => token !== "");
  return `${name}${tokens.length > 0 ? `;TYPE=${tokens.join(",")}` : ""}:${value}`;
}

function categoriesOf(groups: readonly string[], favorite: boolean): string[] {
  const kept = groups.map((g) => g.trim()).filter((g) => g !== "");
  if (favorite) return kept.some(isFavoriteCategory) ? kept : [...kept, VCARD_FAVORITE_CATEGORY];
  return kept.filter((g) => !isFavoriteCategory(g));
}

export function buildVCard(draft: VCardDraft, options: BuildVCardOptions = {}): string {
  const previous = options.preserveFrom !== undefined ? parseVCard(options.preserveFrom) : undefined;
  const first = draft.firstName.trim();
  const last = draft.lastName.trim();
  const company = draft.company?.trim() ?? "";
  const fullName = draft.displayName?.trim() || `${first} ${last}`.trim();
  const firstEmail = draft.emails.map((e) => e.address.trim()).find((a) => a !== "");
  const lines = ["BEGIN:VCARD", "VERSION:3.0", `PRODID:${VCARD_PRODID}`];
  lines.push(`UID:${escapeValue(draft.uid?.trim() || randomUid())}`);
  lines.push(`FN:${escapeValue(fullName || company || firstEmail || "Sans nom")}`);
  const name = previous?.name;
  lines.push(`N:${[last, first, name?.additional ?? "", name?.prefix ?? "", name?.suffix ?? ""].map(escapeValue).join(";")}`);
  if (company !== "") {
    // Department and unit of the card being rewritten stay.
    const org = previous?.properties.find((p) => p.name === "ORG");
    const further = org ? splitStructured(org.value).slice(1).map((c) => unescapeValue(c).trim()).filter((c) => c !== "") : [];
    lines.push(`ORG:${[company, ...further].map(escapeValue).join(";")}`);
  }
  const title = draft.jobTitle?.trim();
  if (title) lines.push(`TITLE:${escapeValue(title)}`);
  for (const email of draft.emails) {
    if (email.address.trim() !== "") lines.push(typedLine("EMAIL", email.label, escapeValue(email.address.trim())));
  }
  for (const phone of draft.phones) {
    if (phone.number.trim() !== "") lines.push(typedLine("TEL", phone.label, escapeValue(phone.number.trim())));
  }
  for (const address of draft.addresses) {
    const parts = [
      address.poBox ?? "",
      address.extended ?? "",
      address.street,
      address.city,
      address.region ?? "",
      address.postalCode,
      address.country,
    ];
    if (parts.some((p) => p.trim() !== "")) lines.push(typedLine("ADR", address.label, parts.map(escapeValue).join(";")));
  }
  const notes = draft.notes?.trim();
  if (notes) lines.push(`NOTE:${escapeValue(notes)}`);
  const categories = categoriesOf(draft.groups, draft.favorite);
  if (categories.length > 0) lines.push(`CATEGORIES:${categories.map(escapeValue).join(",")}`);
  for (const property of previous?.properties ?? []) {
    if (!MANAGED.has(property.name)) lines.push(property.line);
  }
  lines.push(`REV:${formatUtcDateTime(options.revision instanceof Date ? options.revision.getTime() : (options.revision ?? Date.now()))}`);
  lines.push("END:VCARD");
  return joinLines(lines, VCARD_FOLD_BYTES);
}
