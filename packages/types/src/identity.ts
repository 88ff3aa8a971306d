// The signed-in person, the organisation and the sign-in records.
import type { Bytes, Capability, Id, IsoDateTime } from "./primitives";

/** What this user may do; distinct from `Capability`, which says what the backend serves. */
export type Permission =
  | "org.manage"
  | "org.billing"
  | "users.manage"
  | "audit.read"
  | "mail.use"
  | "cloud.read"
  | "cloud.write"
  | "cloud.share"
  | "calendar.read"
  | "calendar.write"
  | "tasks.read"
  | "tasks.write"
  | "contacts.read"
  | "contacts.write"
  | "ai.use"
  | "ai.actions";

export interface User {
  readonly id: Id;
  readonly organizationId: Id;
  readonly email: string;
  readonly displayName: string;
  readonly firstName: string;
  readonly lastName: string;
  readonly avatarUrl: string | null;
  readonly role: string;
  readonly permissions: readonly Permission[];
  readonly locale: string;
  readonly timezone: string;
  readonly twoFactorEnabled: boolean;
  readonly createdAt: IsoDateTime;
}

export interface Organization {
  readonly id: Id;
  readonly name: string;
  readonly slug: string;
  readonly plan: string;
  readonly storageQuota: Bytes;
  readonly storageUsed: Bytes;
  readonly createdAt: IsoDateTime;
}

export interface AuthTokens {
  readonly accessToken: string;
  readonly refreshToken: string;
  readonly expiresAt: IsoDateTime;
}

export interface AuthSession {
  readonly user: User;
  readonly organization: Organization;
  readonly tokens: AuthTokens;
  readonly capabilities: readonly Capability[];
}

export interface Credentials {
  readonly email: string;
  readonly password: string;
  /** A one-time code of six digits. */
  readonly totp?: string;
}

export type LoginOutcome =
  | { readonly kind: "authenticated"; readonly session: AuthSession }
  | { readonly kind: "totp_required"; readonly challengeId: string };

export interface SessionInfo {
  readonly id: Id;
  readonly userId: Id;
  readonly device: string;
  readonly platform: string;
  readonly ipHint: string;
  readonly lastSeenAt: IsoDateTime;
  readonly createdAt: IsoDateTime;
  readonly current: boolean;
}
