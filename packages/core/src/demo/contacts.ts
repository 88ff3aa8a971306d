// The demonstration address book in memory: searched, paged, written and starred for the life of
// the page.
import { err, ok, type Contact, type Id, type Page } from "@norvel/types";
import { notFound, validation } from "../errors";
import { matchesAllWords, normalizeForSearch } from "../lib/text";
import type { ContactInput, ContactsService } from "../ports/contacts";
import { CONTACTS } from "./contacts-data";

export interface DemoContactsOptions {
  readonly now?: () => number;
}

const COLLATOR = new Intl.Collator("fr", { sensitivity: "base" });

/** Offset paging shared by the contacts and the tasks: the cursor is the next index in decimal. */
export function pageByOffset<T>(items: readonly T[], cursor: string | null | undefined, limit: number | undefined, fallback: number): Page<T> {
  const parsed = Number(cursor);
  const start = cursor && Number.isInteger(parsed) && parsed > 0 ? parsed : 0;
  const size = limit !== undefined && limit > 0 ? Math.trunc(limit) : fallback;
  const end = start + size;
  return { items: items.slice(start, end), nextCursor: end < items.length ? String(end) : null, total: items.length };
}

const copy = (c: Contact): Contact => ({
  ...c,
  emails: c.emails.map((e) => ({ ...e })),
  phones: c.phones.map((p) => ({ ...p })),
  addresses: c.addresses.map((a) => ({ ...a })),
  groups: [...c.groups],
});

export function createDemoContactsService(options: DemoContactsOptions = {}): ContactsService {
  const now = options.now ?? Date.now;
  const contacts = new Map<Id, Contact>(CONTACTS.map((c) => [c.id, copy(c)]));
  let counter = 0;
  const missing = (id: Id) => notFound(`Contact ${id} introuvable`, { userMessage: "Cette fiche n’existe plus dans le carnet d’adresses." });
  const stamp = () => new Date(now()).toISOString();
  const withLists = (input: Partial<ContactInput>) => ({
    ...(input.emails !== undefined ? { emails: input.emails.map((e) => ({ ...e })) } : {}),
    ...(input.phones !== undefined ? { phones: input.phones.map((p) => ({ ...p })) } : {}),
    ...(input.addresses !== undefined ? { addresses: input.addresses.map((a) => ({ ...a })) } : {}),
    ...(input.groups !== undefined ? { groups: [...input.groups] } : {}),
  });

  return {
    async list(query) {
      const search = query.search?.trim() ?? "";
      const kept = [...contacts.values()]
        .filter((c) => !query.favoritesOnly || c.favorite)
        .filter((c) => !query.group || c.groups.includes(query.group))
        .filter(
          (c) =>
            search === "" ||
            matchesAllWords(normalizeForSearch([c.displayName, c.company ?? "", c.jobTitle ?? "", ...c.emails.map((e) => e.address)].join(" ")), search),
        )
        .sort((a, b) => COLLATOR.compare(a.lastName, b.lastName) || COLLATOR.compare(a.firstName, b.firstName));
      const page = pageByOffset(kept, query.cursor, query.limit, 100);
      return ok({ ...page, items: page.items.map(copy) });
    },

    async get(contactId) {
      const c = contacts.get(contactId);
      return c ? ok(copy(c)) : err(missing(contactId));
    },

    async create(input) {
      const firstName = input.firstName.trim();
      const lastName = input.lastName.trim();
      if (firstName === "" && lastName === "") {
        return err(validation("Contact sans nom", { userMessage: "Renseignez au moins un prénom ou un nom." }));
      }
      counter += 1;
      const at = stamp();
      const contact: Contact = {
        id: `ctc-${now().toString(36)}-${counter}`,
        firstName,
        lastName,
        displayName: `${firstName} ${lastName}`.trim(),
        ...(input.company ? { company: input.company } : {}),
        ...(input.jobTitle ? { jobTitle: input.jobTitle } : {}),
        emails: [],
        phones: [],
        addresses: [],
        ...(input.notes ? { notes: input.notes } : {}),
        favorite: false,
        avatarUrl: null,
        groups: [],
        ...withLists(input),
        createdAt: at,
        updatedAt: at,
      };
      contacts.set(contact.id, contact);
      return ok(copy(contact));
    },

    async update(contactId, patch) {
      const current = contacts.get(contactId);
      if (!current) return err(missing(contactId));
      const firstName = patch.firstName !== undefined ? patch.firstName.trim() : current.firstName;
      const lastName = patch.lastName !== undefined ? patch.lastName.trim() : current.lastName;
      const next: Contact = {
        ...current,
        firstName,
        lastName,
        displayName: `${firstName} ${lastName}`.trim(),
        ...(patch.company !== undefined ? { company: patch.company } : {}),
        ...(patch.jobTitle !== undefined ? { jobTitle: patch.jobTitle } : {}),
        ...(patch.notes !== undefined ? { notes: patch.notes } : {}),
        ...withLists(patch),
        updatedAt: stamp(),
      };
      contacts.set(contactId, next);
      return ok(copy(next));
    },

    async delete(contactId) {
      if (!contacts.delete(contactId)) return err(missing(contactId));
      return ok();
    },

    async setFavorite(contactId, favorite) {
      const current = contacts.get(contactId);
      if (!current) return err(missing(contactId));
      contacts.set(contactId, { ...current, favorite, updatedAt: stamp() });
      return ok();
    },

    async findByEmail(email) {
      const wanted = email.trim().toLowerCase();
      if (wanted === "") return ok(null);
      const found = [...contacts.values()].find((c) => c.emails.some((e) => e.address.trim().toLowerCase() === wanted));
      return ok(found ? copy(found) : null);
    },
  };
}
