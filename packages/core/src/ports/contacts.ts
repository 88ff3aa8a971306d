// Address-book contacts.
import type { Contact, ContactEmail, ContactPhone, ContactQuery, Id, Page, PostalAddress, Result } from "@norvel/types";

export interface ContactInput {
  readonly firstName: string;
  readonly lastName: string;
  readonly company?: string;
  readonly jobTitle?: string;
  readonly emails?: readonly ContactEmail[];
  readonly phones?: readonly ContactPhone[];
  readonly addresses?: readonly PostalAddress[];
  readonly notes?: string;
  readonly groups?: readonly string[];
}

export interface ContactsService {
  list(query: ContactQuery): Promise<Result<Page<Contact>>>;
  get(contactId: Id): Promise<Result<Contact>>;
  create(input: ContactInput): Promise<Result<Contact>>;
  update(contactId: Id, patch: Partial<ContactInput>): Promise<Result<Contact>>;
  delete(contactId: Id): Promise<Result<void>>;
  setFavorite(contactId: Id, favorite: boolean): Promise<Result<void>>;
  /** Compared ignoring case and surrounding spaces; null for an empty address. */
  findByEmail(email: string): Promise<Result<Contact | null>>;
}
