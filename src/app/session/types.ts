// The session as the page sees it.
import type { Services } from "@norvel/core";
import type { Result } from "@norvel/types";
import type { SecretStore } from "../../platform/credentials";
import type { SessionServicesInput } from "../services-factory";

export type SessionStatus = "loading" | "anonymous" | "connected" | "demo";

export interface SessionAccount {
  /** Normalised server root. */
  readonly server: string;
  /** The login as typed and trimmed, which authenticates. */
  readonly username: string;
  readonly displayName: string;
}

export interface SignInInput {
  readonly server: string;
  readonly username: string;
  readonly password: string;
  /** Keep the password in the system's store. */
  readonly remember: boolean;
}

export interface SessionState {
  readonly status: SessionStatus;
  /** Null outside a signed-in session, in demonstration too. */
  readonly account: SessionAccount | null;
  /** The account found in the store, valid or not: it pre-fills the sign-in screen. */
  readonly remembered: SessionAccount | null;
  readonly services: Services | null;
  readonly secretStore: SecretStore;
  /** Why the sign-in screen is shown. */
  readonly notice: string | null;
  signIn(input: SignInInput): Promise<Result<SessionAccount>>;
  signOut(): Promise<void>;
  continueAsDemo(): Promise<void>;
}

export type SessionServicesFactory = (input: SessionServicesInput) => Services;
