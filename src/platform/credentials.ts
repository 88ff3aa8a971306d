// The page's side of the system's credential store: thin wrappers over the credentials_
// commands. The page hands a password over once, at sign-in; afterwards its requests name the
// account and the native side authenticates them. The store's own failure texts are never shown.
import { notImplemented, unknownError } from "@norvel/core";
import { err, ok, type Result } from "@norvel/types";

/** The signed-in account as the page writes it. */
export interface StoredAccount {
  server: string;
  username: string;
  displayName: string;
}

/** The same record as the native side writes it. */
export interface WireAccount {
  server: string;
  username: string;
  display_name: string;
}

export interface AccountKey {
  server: string;
  username: string;
}

export interface SecretStore {
  /** A secure store exists: only inside the shell, and only when the system's store answers. */
  available: boolean;
  /** Shown to the user. */
  label: string;
}

export const NO_SECRET_STORE: SecretStore = Object.freeze({ available: false, label: "aucun magasin sécurisé" });

type NativeCore = typeof import("@norvel/shell/core");

// A failed load or an answer "outside" both mean there is no shell, hence no store.
async function findShell(): Promise<NativeCore | null> {
  try {
    const core = await import("@norvel/shell/core");
    return core.isInsideShell() ? core : null;
  } catch {
    return null;
  }
}

async function call<T>(core: NativeCore, command: string, args?: Record<string, unknown>): Promise<Result<T>> {
  try {
    return ok(await core.invoke<T>(command, args));
  } catch (reason) {
    return err(
      unknownError(`Commande ${command} refusée par le magasin de secrets`, {
        userMessage: "Le magasin de mots de passe du système n’a pas répondu.",
        cause: reason,
      }),
    );
  }
}

export function toWireAccount(account: StoredAccount): WireAccount {
  return { server: account.server, username: account.username, display_name: account.displayName };
}

/** Null for anything that is not a stored account record. */
export function fromWireAccount(value: unknown): StoredAccount | null {
  if (typeof value !== "object" || value === null) return null;
  const { server, username, display_name: displayName } = value as Partial<Record<keyof WireAccount, unknown>>;
  if (typeof server !== "string" || typeof username !== "string") return null;
  const name = typeof displayName === "string" && displayName !== "" ? displayName : username;
  return { server, username, displayName: name };
}

/**
 * The store in use. A store that cannot be reached (no Secret Service on the session bus) is
 * no store at all: the settings must never claim a protection that does not exist.
 */
export async function secretStore(): Promise<SecretStore> {
  const core = await findShell();
  if (!core) return NO_SECRET_STORE;
  const label = await call<unknown>(core, "credentials_backend");
  if (!label.ok || typeof label.value !== "string" || label.value.trim() === "") return NO_SECRET_STORE;
  return { available: true, label: label.value };
}

export async function loadAccount(): Promise<Result<StoredAccount | null>> {
  const core = await findShell();
  if (!core) return ok(null);
  const answer = await call<unknown>(core, "credentials_account");
  if (!answer.ok) return answer;
  if (answer.value === null) return ok(null);
  const account = fromWireAccount(answer.value);
  if (!account) {
    return err(
      unknownError("Compte mémorisé illisible", {
        userMessage: "Le compte mémorisé sur cet appareil est illisible. Reconnectez-vous.",
        details: { command: "credentials_account" },
      }),
    );
  }
  return ok(account);
}

export interface SaveOptions {
  /**
   * False keeps the account and password in the native process's memory only, for this
   * session's mailbox: nothing is written to the store and nothing is resumed at the next start.
   */
  readonly persist?: boolean;
}

export async function saveAccount(account: StoredAccount, password: string, options: SaveOptions = {}): Promise<Result<void>> {
  const core = await findShell();
  if (!core) {
    return err(
      notImplemented("Aucun magasin de secrets hors de la coque native", {
        userMessage: "NorvelSuite ne peut pas mémoriser votre mot de passe dans ce mode : il n’y a pas de magasin sécurisé ici.",
      }),
    );
  }
  const args: Record<string, unknown> = { account: toWireAccount(account), password };
  if (options.persist === false) args["persist"] = false;
  const answer = await call<unknown>(core, "credentials_save", args);
  return answer.ok ? ok() : answer;
}

/** The ready "Basic" header of a remembered account; null means no secret (sign in again). */
export async function loadAuthorization(key: AccountKey): Promise<Result<string | null>> {
  const core = await findShell();
  if (!core) return ok(null);
  const answer = await call<unknown>(core, "credentials_auth_header", { server: key.server, username: key.username });
  if (!answer.ok) return answer;
  return ok(typeof answer.value === "string" ? answer.value : null);
}

/**
 * Whether a password is remembered for the account, without it ever reaching the page: the
 * session's requests then name the account and the native side authenticates them.
 */
export async function hasPassword(key: AccountKey): Promise<Result<boolean>> {
  const core = await findShell();
  if (!core) return ok(false);
  const answer = await call<unknown>(core, "credentials_has_password", { server: key.server, username: key.username });
  if (!answer.ok) return answer;
  return ok(answer.value === true);
}

/** Deletes the account record, its password, its mailbox list and every mailbox password. */
export async function forgetAccount(key: AccountKey): Promise<Result<void>> {
  const core = await findShell();
  if (!core) return ok();
  const answer = await call<unknown>(core, "credentials_clear", { server: key.server, username: key.username });
  return answer.ok ? ok() : answer;
}
