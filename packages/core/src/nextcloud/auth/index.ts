// The sign-in check and the session's identity, both read from the server's OCS user endpoint.
// The server authenticates every request by the Basic header: there are no tokens to renew.
import {
  appError,
  err,
  ok,
  type AppError,
  type AuthSession,
  type Capability,
  type Organization,
  type Permission,
  type Result,
  type User,
} from "@norvel/types";
import { notImplemented, upstreamUnavailable } from "../../errors";
import type { AuthService } from "../../ports/auth";
import { davHint, type NextcloudClient } from "../client";
import { filesRoot } from "../config";

export const OCS_USER_PATH = "/ocs/v2.php/cloud/user";

/** What a signed-in account may do on its own server: everything but the organisation's rights. */
export const NEXTCLOUD_GRANTS: readonly Permission[] = Object.freeze([
  "mail.use",
  "cloud.read",
  "cloud.write",
  "cloud.share",
  "calendar.read",
  "calendar.write",
  "tasks.read",
  "tasks.write",
  "contacts.read",
  "contacts.write",
  "ai.use",
  "ai.actions",
]);

const EPOCH = new Date(0).toISOString();

export interface VerifiedCredentials {
  readonly id: string;
  readonly displayName: string;
  readonly quota: number;
}

type OcsUser = Readonly<Record<string, unknown>>;

function asRecord(value: unknown): OcsUser | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as OcsUser) : null;
}

function text(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

function num(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

function displayNameOf(user: OcsUser, id: string): string {
  return text(user["display-name"]) ?? text(user["displayname"]) ?? id;
}

function quotaOf(user: OcsUser): { total: number; used: number } {
  const quota = asRecord(user["quota"]);
  return {
    total: num(quota?.["total"]) ?? num(quota?.["quota"]) ?? 0,
    used: num(quota?.["used"]) ?? 0,
  };
}

function idOf(user: OcsUser | null): string | null {
  const id = user?.["id"];
  if (typeof id === "number" && Number.isFinite(id)) return String(id);
  return text(id);
}

const noIdentifier = () =>
  upstreamUnavailable("Réponse OCS sans identifiant", { userMessage: "Le serveur a répondu de façon inattendue." });

/**
 * What the server's WebDAV layer says when it refuses a sign-in with the account's own password:
 * two-factor authentication is set up for the account, or the server takes app passwords only
 * (lib/private/User/Session.php logClientIn throws PasswordLoginForbiddenException, which
 * apps/dav/lib/Connector/Sabre/Exception/PasswordLoginForbidden.php answers as a 401 whose error
 * document holds this hint). The OCS routes swallow it (Session::tryBasicAuthLogin) and answer
 * the 401 of any wrong password.
 */
export const PASSWORD_LOGIN_FORBIDDEN = "password login forbidden";

export const APP_PASSWORD_REQUIRED_TEXT =
  "Ce compte se connecte avec un mot de passe d’application, pas avec son mot de passe habituel (double authentification ou règle de l’administrateur). Créez-en un dans NorvelCloud, rubrique Sécurité de vos paramètres personnels, puis saisissez-le ici avec le nom de connexion affiché à côté de lui.";

/** A refusal of the account's own password, where an app password would be taken. */
export function needsAppPassword(error: AppError): boolean {
  return error.code === "unauthorized" && error.details?.["reason"] === PASSWORD_LOGIN_FORBIDDEN;
}

/** The same credentials put to the WebDAV layer, which alone tells a forbidden password login apart. */
async function passwordLoginForbidden(client: NextcloudClient): Promise<boolean> {
  const probe = await client.request({
    method: "PROPFIND",
    path: filesRoot(client.config.username),
    headers: { Depth: "0", "Content-Type": "application/xml; charset=utf-8" },
    body: '<?xml version="1.0" encoding="UTF-8"?>\n<d:propfind xmlns:d="DAV:"><d:prop><d:resourcetype/></d:prop></d:propfind>',
    refusalReason: davHint,
  });
  return !probe.ok && needsAppPassword(probe.error);
}

export async function verifyNextcloudCredentials(client: NextcloudClient): Promise<Result<VerifiedCredentials>> {
  const answer = await client.ocs(OCS_USER_PATH);
  if (!answer.ok) {
    if (answer.error.code === "unauthorized" && (await passwordLoginForbidden(client))) {
      return err(
        appError("unauthorized", `Connexion par mot de passe refusée au compte ${client.config.username}`, {
          userMessage: APP_PASSWORD_REQUIRED_TEXT,
          details: { status: 401, reason: PASSWORD_LOGIN_FORBIDDEN },
        }),
      );
    }
    return answer;
  }
  const user = asRecord(answer.value);
  const id = idOf(user);
  if (user === null || id === null) return err(noIdentifier());
  return ok({ id, displayName: displayNameOf(user, id), quota: quotaOf(user).total });
}

/** The host of the configured server, or the whole server text when it does not parse. */
export function serverHost(server: string): string {
  try {
    return new URL(server).hostname || server;
  } catch {
    return server;
  }
}

function systemTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || "Europe/Paris";
  } catch {
    return "Europe/Paris";
  }
}

function sessionFrom(data: OcsUser, id: string, server: string, capabilities: readonly Capability[]): AuthSession {
  const host = serverHost(server);
  const quota = quotaOf(data);
  const organization: Organization = {
    id: `nc:${host}`,
    name: host,
    slug: host.replaceAll(".", "-"),
    plan: "suite",
    storageQuota: quota.total,
    storageUsed: quota.used,
    createdAt: EPOCH,
  };
  const displayName = displayNameOf(data, id);
  const blank = displayName.search(/\s/);
  const email = typeof data["email"] === "string" ? data["email"] : id;
  const user: User = {
    id,
    organizationId: organization.id,
    email,
    displayName,
    firstName: blank < 0 ? displayName : displayName.slice(0, blank),
    lastName: blank < 0 ? "" : displayName.slice(blank + 1),
    avatarUrl: null,
    role: "owner",
    permissions: [...NEXTCLOUD_GRANTS],
    locale: text(data["locale"]) ?? text(data["language"]) ?? "fr-FR",
    timezone: systemTimeZone(),
    twoFactorEnabled: false,
    createdAt: EPOCH,
  };
  return {
    user,
    organization,
    tokens: { accessToken: "", refreshToken: "", expiresAt: EPOCH },
    capabilities: [...capabilities],
  };
}

/** For a subject the server leaves to its own web pages. */
function notExposed(subject: string) {
  return err(
    notImplemented(`${subject} n’est pas exposé par NorvelCloud`, {
      userMessage: `${subject} se règle depuis votre espace NorvelCloud, dans un navigateur.`,
    }),
  );
}

export interface NextcloudAuthOptions {
  readonly capabilities?: readonly Capability[];
  /** Called when the server answers 401 to the user request: the session's access is gone. */
  readonly onSessionLost?: () => void;
}

export function createNextcloudAuthService(client: NextcloudClient, options: NextcloudAuthOptions = {}): AuthService {
  const capabilities = [...(options.capabilities ?? [])];
  let session: AuthSession | null = null;

  async function load(): Promise<Result<AuthSession>> {
    const answer = await client.ocs(OCS_USER_PATH);
    if (!answer.ok) {
      if (answer.error.code === "unauthorized") options.onSessionLost?.();
      return answer;
    }
    const data = asRecord(answer.value);
    const id = idOf(data);
    if (data === null || id === null) return err(noIdentifier());
    session = sessionFrom(data, id, client.config.server, capabilities);
    return ok(session);
  }

  return {
    async restore() {
      const loaded = await load();
      return ok(loaded.ok ? loaded.value : null);
    },
    async login() {
      // The sign-in screen has verified the credentials already.
      const loaded = await load();
      return loaded.ok ? ok({ kind: "authenticated" as const, session: loaded.value }) : loaded;
    },
    async verifyTotp() {
      return notExposed("La double authentification");
    },
    refresh: load,
    async logout() {
      session = null;
      return ok();
    },
    async requestPasswordReset() {
      return notExposed("La récupération de mot de passe");
    },
    async changePassword() {
      return notExposed("Le changement de mot de passe");
    },
    async listSessions() {
      return ok([]);
    },
    async revokeSession() {
      return notExposed("La révocation d’une session");
    },
    currentUser: () => session?.user ?? null,
  };
}
