// The contacts service over one CardDAV address book. The book gives every card in one report; the
// page sorts, filters and pages them, as the demonstration adapter does.
import { err, ok, type Capability, type Contact, type Result } from "@norvel/types";
import { notFound, upstreamUnavailable, validation, withUserMessage } from "../../errors";
import { paginate } from "../../lib/cursor";
import { matchesAllWords } from "../../lib/text";
import type { ContactInput, ContactsService } from "../../ports/contacts";
import { decodeSegment, isObjectName } from "../caldav/multistatus";
import {
  cardHref,
  deleteCard,
  discoverAddressBooks,
  fetchAddressBookEntries,
  fetchCard,
  noAddressBookError,
  putCard,
  readOnlyAddressBookError,
  type AddressBook,
  type CardEntry,
} from "../carddav/requests";
import type { NextcloudClient } from "../client";
import { randomUid } from "../uid";
import { parseVCard, type ParsedVCard } from "../vcard/read";
import { buildVCard, isFavoriteCategory, type VCardDraft } from "../vcard/write";

export interface ContactsServiceOptions {
  readonly addressBookId?: string;
  readonly cacheTtlMs?: number;
  readonly now?: () => Date;
  readonly newUid?: () => string;
}

export const CONTACTS_CAPABILITIES: readonly Capability[] = Object.freeze(["contacts.read", "contacts.write"]);

export const CONTACTS_CACHE_TTL_MS = 30_000;
export const CONTACTS_PAGE_LIMIT = 100;

const CONFLICT_MESSAGE = "Cette fiche a été modifiée depuis son affichage. Rechargez le carnet avant de réessayer.";
const collator = new Intl.Collator("fr", { sensitivity: "base" });

/**
 * The parts of N, FN filling a missing one only when it says more than N does ("Karim" alone is no
 * family name too); without N, FN split, except on a company's card named by its company alone.
 */
function namesOf(card: ParsedVCard): { firstName: string; lastName: string } {
  const fn = card.formattedName.trim();
  const { given, family } = card.name;
  if ((given !== "" || family !== "") && fn === `${given} ${family}`.trim()) return { firstName: given, lastName: family };
  if (given === "" && family === "" && card.organization !== "" && fn === card.organization.trim()) return { firstName: "", lastName: "" };
  const words = fn.split(/\s+/).filter((w) => w !== "");
  const fromFn =
    words.length >= 2 ? { firstName: words[0]!, lastName: words.slice(1).join(" ") } : { firstName: "", lastName: words[0] ?? "" };
  return { firstName: given || fromFn.firstName, lastName: family || fromFn.lastName };
}

/** A card that lists other cards (Apple's and 4.0's groups), not a person. */
function isGroupCard(card: ParsedVCard): boolean {
  return card.kind === "group";
}

export function contactFromCard(entry: CardEntry): Contact | undefined {
  const card = parseVCard(entry.vcard);
  return card ? contactOf(card, entry) : undefined;
}

/**
 * What the list shows and sorts by. A card another program wrote may carry no name at all (FN
 * empty, N empty): it is then known by its organisation, else its first e-mail address, phone or
 * postal address, never as a blank row sorted before every other.
 */
function nameOfCard(card: ParsedVCard, firstName: string, lastName: string): string {
  const address = card.addresses[0];
  const postal = address ? [address.street || address.extended, `${address.postalCode} ${address.city}`.trim(), address.country] : [];
  const candidates = [
    card.formattedName,
    `${firstName} ${lastName}`,
    card.organization ?? "",
    card.emails[0]?.address ?? "",
    card.phones[0]?.number ?? "",
    postal.filter((part) => part.trim() !== "").join(", "),
  ];
  return candidates.map((text) => text.trim()).find((text) => text !== "") ?? "";
}

function contactOf(card: ParsedVCard, entry: CardEntry): Contact {
  const { firstName, lastName } = namesOf(card);
  const date = card.revision ?? entry.lastModified ?? "";
  const contact: { -readonly [K in keyof Contact]: Contact[K] } = {
    id: entry.href,
    firstName,
    lastName,
    displayName: nameOfCard(card, firstName, lastName),
    emails: card.emails.map(({ label, address }) => ({ label, address })),
    phones: card.phones.map(({ label, number }) => ({ label, number })),
    addresses: card.addresses.map((a) => ({
      label: a.label,
      street: a.street || a.extended,
      postalCode: a.postalCode,
      city: a.city,
      country: a.country,
    })),
    favorite: card.categories.some(isFavoriteCategory),
    avatarUrl: card.photoUrl,
    groups: card.categories.filter((c) => !isFavoriteCategory(c)),
    createdAt: date,
    updatedAt: date,
  };
  if (card.organization) contact.company = card.organization;
  if (card.jobTitle) contact.jobTitle = card.jobTitle;
  if (card.note) contact.notes = card.note;
  return contact;
}

/** The draft of a card as it stands, so that a change of one field rewrites the others as they were. */
function draftFromCard(card: ParsedVCard): VCardDraft {
  const { firstName, lastName } = namesOf(card);
  return {
    uid: card.uid,
    firstName,
    lastName,
    // FN and N as the card has them ("Dr. Jean Dupont", a given name alone): rebuilt only when the name changes.
    displayName: card.formattedName,
    nameAsRead: true,
    company: card.organization,
    jobTitle: card.jobTitle,
    emails: card.emails,
    phones: card.phones,
    addresses: card.addresses,
    notes: card.note,
    groups: card.categories.filter((c) => !isFavoriteCategory(c)),
    favorite: card.categories.some(isFavoriteCategory),
  };
}

function contactNotFound(id: string) {
  return notFound(`Fiche ${id} introuvable`, { userMessage: "Cette fiche n’existe plus dans le carnet d’adresses." });
}

export function createNextcloudContactsService(client: NextcloudClient, options: ContactsServiceOptions = {}): ContactsService {
  const ttl = options.cacheTtlMs ?? CONTACTS_CACHE_TTL_MS;
  const now = () => options.now?.() ?? new Date();
  const newUid = options.newUid ?? (() => randomUid(now));
  let book: AddressBook | null = null;
  // The book's cards and, once a listing has read them, its people.
  let cache: { readonly readAt: number; readonly entries: readonly CardEntry[]; people?: readonly Contact[] } | null = null;

  async function chosenBook(): Promise<Result<AddressBook>> {
    if (book) return ok(book);
    const books = await discoverAddressBooks(client, client.config.username);
    if (!books.ok) return books;
    const chosen =
      books.value.find((b) => b.id === options.addressBookId) ?? books.value.find((b) => !b.readOnly) ?? books.value[0];
    if (!chosen) return err(noAddressBookError());
    book = chosen;
    return ok(chosen);
  }

  async function entries(): Promise<Result<readonly CardEntry[]>> {
    const current = await chosenBook();
    if (!current.ok) return current;
    if (cache && now().getTime() - cache.readAt < ttl) return ok(cache.entries);
    const read = await fetchAddressBookEntries(client, current.value.href);
    if (!read.ok) return read;
    cache = { readAt: now().getTime(), entries: read.value };
    return ok(read.value);
  }

  async function contacts(): Promise<Result<readonly Contact[]>> {
    const read = await entries();
    if (!read.ok) return read;
    const held = cache;
    if (held?.people && held.entries === read.value) return ok(held.people);
    // A card that does not read as a vCard, or a group, stays reachable by its path, but not listed.
    const people = read.value.flatMap((entry) => {
      const card = parseVCard(entry.vcard);
      return card && !isGroupCard(card) ? [contactOf(card, entry)] : [];
    });
    if (held && held.entries === read.value) held.people = people;
    return ok(people);
  }

  /** An id never designates another resource of the server: the book's path and one segment. */
  async function inBook(id: string): Promise<Result<AddressBook>> {
    const current = await chosenBook();
    if (!current.ok) return current;
    const rest = id.startsWith(current.value.href) ? id.slice(current.value.href.length) : null;
    const segment = rest === null || /[/?#]/.test(rest) ? null : decodeSegment(rest);
    if (segment === null || segment.includes("/") || !isObjectName(segment)) return err(contactNotFound(id));
    return current;
  }

  async function current(id: string): Promise<Result<{ book: AddressBook; entry: CardEntry; card: ParsedVCard }>> {
    const located = await inBook(id);
    if (!located.ok) return located;
    const entry = await fetchCard(client, id);
    if (!entry.ok) return entry;
    const card = parseVCard(entry.value.vcard);
    if (!card) {
      return err(
        upstreamUnavailable(`vCard illisible : ${id}`, {
          userMessage: "Cette fiche est enregistrée dans un format que NorvelSuite ne sait pas lire.",
        }),
      );
    }
    return ok({ book: located.value, entry: entry.value, card });
  }

  async function ecrire(
    target: AddressBook,
    path: string,
    draft: VCardDraft,
    previous?: CardEntry,
  ): Promise<Result<Contact>> {
    if (target.readOnly) return readOnlyAddressBookError(target.displayName);
    const text = buildVCard(draft, { preserveFrom: previous?.vcard, revision: now() });
    const written = await putCard(client, path, text, previous?.etag || null);
    if (!written.ok) return err(written.error.code === "conflict" ? withUserMessage(written.error, CONFLICT_MESSAGE) : written.error);
    cache = null;
    const contact = contactFromCard({ href: path, etag: written.value.etag ?? "", vcard: text, lastModified: null });
    return contact ? ok(contact) : err(contactNotFound(path));
  }

  return {
    async list(query) {
      const all = await contacts();
      if (!all.ok) return all;
      const search = query.search?.trim() ?? "";
      const kept = all.value.filter((contact) => {
        if (query.favoritesOnly && !contact.favorite) return false;
        if (query.group !== undefined && !contact.groups.includes(query.group)) return false;
        if (search === "") return true;
        const haystack = [contact.displayName, contact.company ?? "", contact.jobTitle ?? "", ...contact.emails.map((e) => e.address)];
        return matchesAllWords(haystack.join(" "), search);
      });
      // Without a family name (a given name alone, a company), by what the card shows.
      const key = (c: Contact) => c.lastName || c.firstName || c.displayName;
      kept.sort((a, b) => collator.compare(key(a), key(b)) || collator.compare(a.firstName, b.firstName));
      return ok(paginate(kept, query, { defaultLimit: CONTACTS_PAGE_LIMIT }));
    },

    async get(id) {
      const read = await current(id);
      if (!read.ok) return read;
      const contact = contactFromCard(read.value.entry);
      return contact ? ok(contact) : err(contactNotFound(id));
    },

    async create(input: ContactInput) {
      if (input.firstName.trim() === "" && input.lastName.trim() === "") {
        return err(validation("Contact sans nom", { userMessage: "Renseignez au moins un prénom ou un nom." }));
      }
      const target = await chosenBook();
      if (!target.ok) return target;
      const uid = newUid();
      return ecrire(target.value, cardHref(target.value.href, uid), {
        uid,
        firstName: input.firstName,
        lastName: input.lastName,
        company: input.company,
        jobTitle: input.jobTitle,
        emails: input.emails ?? [],
        phones: input.phones ?? [],
        addresses: input.addresses ?? [],
        notes: input.notes,
        groups: input.groups ?? [],
        favorite: false,
      });
    },

    async update(id, patch: Partial<ContactInput>) {
      const read = await current(id);
      if (!read.ok) return read;
      const base = draftFromCard(read.value.card);
      const firstName = patch.firstName ?? base.firstName;
      const lastName = patch.lastName ?? base.lastName;
      const renamed = firstName.trim() !== base.firstName.trim() || lastName.trim() !== base.lastName.trim();
      const draft: VCardDraft = {
        ...base,
        displayName: renamed ? undefined : base.displayName,
        nameAsRead: !renamed,
        firstName,
        lastName,
        company: patch.company ?? base.company,
        jobTitle: patch.jobTitle ?? base.jobTitle,
        emails: patch.emails ?? base.emails,
        phones: patch.phones ?? base.phones,
        addresses: patch.addresses ?? base.addresses,
        notes: patch.notes ?? base.notes,
        groups: patch.groups ?? base.groups,
      };
      return ecrire(read.value.book, id, draft, read.value.entry);
    },

    async delete(id) {
      const located = await inBook(id);
      if (!located.ok) return located;
      if (located.value.readOnly) return readOnlyAddressBookError(located.value.displayName);
      // The version the user saw, when it is known.
      let etag = cache?.entries.find((entry) => entry.href === id)?.etag;
      if (etag === undefined) {
        const read = await fetchCard(client, id);
        if (!read.ok) return read;
        etag = read.value.etag;
      }
      const deleted = await deleteCard(client, id, etag || null);
      if (!deleted.ok) return err(deleted.error.code === "conflict" ? withUserMessage(deleted.error, CONFLICT_MESSAGE) : deleted.error);
      cache = null;
      return ok();
    },

    async setFavorite(id, favorite) {
      const read = await current(id);
      if (!read.ok) return read;
      const written = await ecrire(read.value.book, id, { ...draftFromCard(read.value.card), favorite }, read.value.entry);
      return written.ok ? ok() : written;
    },

    async findByEmail(email) {
      const wanted = email.trim().toLowerCase();
      if (wanted === "") return ok(null);
      const all = await contacts();
      if (!all.ok) return all;
      return ok(all.value.find((contact) => contact.emails.some((e) => e.address.trim().toLowerCase() === wanted)) ?? null);
    },
  };
}
