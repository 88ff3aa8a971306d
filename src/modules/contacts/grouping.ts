// Letter headings of the contact list and the photo a card may show.
import type { Contact } from "@norvel/types";

const collator = new Intl.Collator("fr");

export function initialOf(contact: Contact): string {
  const source = contact.lastName.trim() || contact.displayName.trim();
  const first = Array.from(source)[0];
  return first === undefined ? "?" : first.toLocaleUpperCase("fr-FR");
}

/** Headings in French order; within one, the service's order. */
export function letterGroups(contacts: readonly Contact[]): { letter: string; contacts: Contact[] }[] {
  const by = new Map<string, Contact[]>();
  for (const contact of contacts) {
    const letter = initialOf(contact);
    const list = by.get(letter);
    if (list) list.push(contact);
    else by.set(letter, [contact]);
  }
  return [...by.keys()].sort(collator.compare).map((letter) => ({ letter, contacts: by.get(letter)! }));
}

/**
 * Only a photo carried inside the card is shown: an address would be fetched from any host
 * without asking, and a sender learns when the card is opened.
 */
export function inlinePhoto(contact: Contact): string | undefined {
  const url = contact.avatarUrl;
  return url !== null && /^data:image\//iu.test(url) ? url : undefined;
}

export function jobLine(contact: Contact): string {
  return [contact.jobTitle, contact.company].filter((part) => part !== undefined && part.trim() !== "").join(" — ");
}
