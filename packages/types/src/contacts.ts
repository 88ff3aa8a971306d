// Contacts.
import type { Id, IsoDateTime, PageQuery } from "./primitives";

export interface ContactEmail {
  readonly label: string;
  readonly address: string;
}

export interface ContactPhone {
  readonly label: string;
  readonly number: string;
}

export interface PostalAddress {
  readonly label: string;
  readonly street: string;
  readonly postalCode: string;
  readonly city: string;
  readonly country: string;
}

export interface Contact {
  readonly id: Id;
  readonly firstName: string;
  readonly lastName: string;
  readonly displayName: string;
  readonly company?: string;
  readonly jobTitle?: string;
  readonly emails: readonly ContactEmail[];
  readonly phones: readonly ContactPhone[];
  readonly addresses: readonly PostalAddress[];
  readonly notes?: string;
  readonly favorite: boolean;
  readonly avatarUrl: string | null;
  readonly groups: readonly string[];
  readonly createdAt: IsoDateTime;
  readonly updatedAt: IsoDateTime;
}

export interface ContactQuery extends PageQuery {
  readonly search?: string;
  readonly favoritesOnly?: boolean;
  readonly group?: string;
}
