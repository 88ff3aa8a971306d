// The page's compiled-in server settings, from the same build-time file as the shell's HTTP scope
// and the native mail engine, so the three can never disagree.
import settings from "../../../../native/config/build-settings.json";

/** The suite's three domains, in the order of the shell's HTTP scope. */
export const NORVEL_ALLOWED_SERVER_SUFFIXES: readonly string[] = Object.freeze(
  [settings.cloudDomain, settings.suiteDomain, settings.mailDomain].map((domain) => `.${domain.toLowerCase()}`),
);

export const NORVEL_DEFAULT_SERVER: string = settings.defaultServer;

export interface MailAccountConfig {
  readonly imapHost: string;
  readonly imapPort: number;
  readonly smtpHost: string;
  readonly smtpPort: number;
  readonly username: string;
}

export const NORVEL_DEFAULT_MAIL: Readonly<Omit<MailAccountConfig, "username">> = Object.freeze({
  imapHost: settings.mail.host,
  imapPort: settings.mail.imapPort,
  smtpHost: settings.mail.host,
  smtpPort: settings.mail.smtpPort,
});

/** A server root as the session keeps it: https, no trailing "/". Empty input gives "". */
export function normalizeServerUrl(input: string): string {
  const trimmed = input.trim().replace(/\/+$/, "");
  if (trimmed === "") return "";
  if (/^https:\/\//i.test(trimmed)) return trimmed;
  if (/^http:\/\//i.test(trimmed)) return `https://${trimmed.slice("http://".length)}`;
  return `https://${trimmed}`;
}

/** Only the host counts: ports, paths and user information play no part. */
export function isAllowedNorvelServer(server: string): boolean {
  let host: string;
  try {
    host = new URL(server.trim()).hostname.toLowerCase();
  } catch {
    return false;
  }
  return NORVEL_ALLOWED_SERVER_SUFFIXES.some((suffix) => host.endsWith(suffix));
}

export function filesRoot(user: string): string {
  return `/remote.php/dav/files/${encodeURIComponent(user)}`;
}

/** The chunked-upload area. */
export function uploadsRoot(user: string): string {
  return `/remote.php/dav/uploads/${encodeURIComponent(user)}`;
}

export function calendarsRoot(user: string): string {
  return `/remote.php/dav/calendars/${encodeURIComponent(user)}`;
}

/** The user's principal, which names the addresses the user is known by in calendars. */
export function principalPath(user: string): string {
  return `/remote.php/dav/principals/users/${encodeURIComponent(user)}/`;
}

export function addressBooksRoot(user: string): string {
  return `/remote.php/dav/addressbooks/users/${encodeURIComponent(user)}`;
}
