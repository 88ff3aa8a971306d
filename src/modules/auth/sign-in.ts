// The sign-in check: the form's values prepared, a Basic header built, one OCS request to the
// server's user endpoint. Nothing is stored here.
import {
  createNextcloudClient,
  needsAppPassword,
  normalizeServerUrl,
  validation,
  verifyNextcloudCredentials,
  type FetchFunction,
} from "@norvel/core";
import { err, ok, type Result } from "@norvel/types";
import { basicAuthorization } from "./basic-auth";

export interface SignInRequest {
  readonly server: string;
  readonly username: string;
  readonly password: string;
}

export interface PreparedSignIn {
  readonly server: string;
  readonly login: string;
  readonly password: string;
}

export interface VerifiedAccount {
  readonly server: string;
  /** As typed: the one the shell stores, since the server may refuse another letter case. */
  readonly login: string;
  /** The server's canonical id, which composes the DAV paths. */
  readonly userId: string;
  readonly displayName: string;
  /** Absent when the fetch authenticates by itself (the native side, from the secret store). */
  readonly authorization?: string;
}

export interface VerifyAccessInput {
  readonly server: string;
  readonly login: string;
  /** Absent: the fetch authenticates the request itself. */
  readonly authorization?: string;
  readonly fetch?: FetchFunction;
}

export function prepareSignIn(request: SignInRequest): Result<PreparedSignIn> {
  const server = normalizeServerUrl(request.server);
  if (server === "") {
    return err(validation("Adresse de serveur absente", { userMessage: "Indiquez l’adresse de votre serveur NorvelCloud." }));
  }
  const login = request.username.trim();
  if (login === "") return err(validation("Identifiant absent", { userMessage: "Saisissez votre adresse." }));
  // Not trimmed: a blank may be part of a password.
  if (request.password === "") return err(validation("Mot de passe absent", { userMessage: "Saisissez votre mot de passe." }));
  return ok({ server, login, password: request.password });
}

export async function verifyAccess(input: VerifyAccessInput): Promise<Result<VerifiedAccount>> {
  const client = createNextcloudClient({
    server: input.server,
    username: input.login,
    ...(input.authorization !== undefined ? { authorization: input.authorization } : {}),
    ...(input.fetch ? { fetch: input.fetch } : {}),
  });
  const verified = await verifyNextcloudCredentials(client);
  if (!verified.ok) return verified;
  return ok({
    server: input.server,
    login: input.login,
    userId: verified.value.id,
    displayName: verified.value.displayName,
    ...(input.authorization !== undefined ? { authorization: input.authorization } : {}),
  });
}

/**
 * The form of the app passwords the server's security settings make (AuthSettingsController's
 * generateRandomDeviceToken: five groups of five readable characters, joined by "-").
 */
const APP_PASSWORD_FORM = /^[A-Za-z0-9]{5}(?:-[A-Za-z0-9]{5}){4}$/;

/** The refusal's detail that says the password typed has the form of an app password. */
export const APP_PASSWORD_TYPED = "appPasswordTyped";

export async function signInWithPassword(
  request: SignInRequest,
  options: { readonly fetch?: FetchFunction } = {},
): Promise<Result<VerifiedAccount>> {
  const prepared = prepareSignIn(request);
  if (!prepared.ok) return prepared;
  const { server, login, password } = prepared.value;
  const verified = await verifyAccess({ server, login, authorization: basicAuthorization(login, password), ...options });
  // The server takes an app password only under the login name it was made with: refused, it
  // reads as any wrong password, though the password itself may be right.
  if (!verified.ok && verified.error.code === "unauthorized" && !needsAppPassword(verified.error) && APP_PASSWORD_FORM.test(password.trim())) {
    return err({ ...verified.error, details: { ...verified.error.details, [APP_PASSWORD_TYPED]: true } });
  }
  return verified;
}
