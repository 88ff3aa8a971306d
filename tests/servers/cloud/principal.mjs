// @ts-check
// The user's principal as the real server answers a PROPFIND on it. apps/dav/lib/Connector/Sabre/Principal.php
// (userToPrincipal) gives the system e-mail address as {http://sabredav.org/ns}email-address and the
// account's other addresses, as "mailto:" URIs, as {DAV:}alternate-URI-set; sabre's CalDAV plugin
// answers calendar-user-address-set with those URIs, then "mailto:" and the e-mail address, then the
// principal's own URL with a final "/" (Sabre\DAVACL\Principal::getAlternateUriSet, Sabre\CalDAV\Plugin).
// Only Depth 0 is answered: the principal's proxy children are of no use to the suite.
import { child, escapeXml, parseXml } from "./xml.mjs";

export const PRINCIPALS_ROOT = "/remote.php/dav/principals/users";

const NS_DAV = "DAV:";
const NS_CALDAV = "urn:ietf:params:xml:ns:caldav";
const NS_SABRE = "http://sabredav.org/ns";
const PREFIX = new Map([[NS_DAV, "d"], [NS_CALDAV, "cal"], [NS_SABRE, "s"]]);

/**
 * @typedef {{ id: string, displayName?: string, email?: string, alternateEmails?: readonly string[] }} PrincipalUser
 */

/** @param {string[]} hrefs */
const hrefs = (list) => list.map((href) => `<d:href>${escapeXml(href)}</d:href>`).join("");

/**
 * The multistatus of a Depth 0 PROPFIND on the user's principal, the properties asked answered in a
 * 200 block and the ones it does not have in a 404 block, as sabre splits them.
 * @param {PrincipalUser} user @param {string} body the request's body (empty: every property below)
 */
export function principalMultistatus(user, body) {
  const self = `${PRINCIPALS_ROOT}/${encodeURIComponent(user.id)}/`;
  const email = user.email?.trim() ?? "";
  const alternates = [...new Set((user.alternateEmails ?? []).map((address) => `mailto:${address}`))];
  const uris = [...new Set([...alternates, ...(email === "" ? [] : [`mailto:${email}`])])];
  /** @type {Map<string, string | undefined>} key "ns local" to the property's inner XML; undefined: not found */
  const known = new Map([
    [`${NS_DAV} displayname`, escapeXml(user.displayName ?? user.id)],
    [`${NS_DAV} principal-URL`, hrefs([self])],
    [`${NS_DAV} alternate-URI-set`, hrefs(alternates)],
    [`${NS_DAV} resourcetype`, "<d:principal/>"],
    [`${NS_CALDAV} calendar-user-address-set`, hrefs([...uris, self])],
    [`${NS_CALDAV} calendar-home-set`, hrefs([`/remote.php/dav/calendars/${encodeURIComponent(user.id)}/`])],
    [`${NS_CALDAV} calendar-user-type`, "INDIVIDUAL"],
    [`${NS_SABRE} email-address`, email === "" ? undefined : escapeXml(email)],
  ]);
  /** @type {{ ns: string, local: string }[]} */
  let asked = [...known.keys()].map((key) => ({ ns: key.slice(0, key.indexOf(" ")), local: key.slice(key.indexOf(" ") + 1) }));
  if (body.trim() !== "") {
    const prop = child(parseXml(body), "prop");
    if (prop) asked = prop.children.map((element) => ({ ns: element.ns, local: element.local }));
  }
  const found = [];
  const missing = [];
  for (const name of asked) {
    const prefix = PREFIX.get(name.ns);
    const value = known.get(`${name.ns} ${name.local}`);
    const tag = prefix ? `${prefix}:${name.local}` : `x:${name.local}`;
    const declare = prefix ? "" : ` xmlns:x="${escapeXml(name.ns)}"`;
    if (value === undefined) missing.push(`<${tag}${declare}/>`);
    else found.push(`<${tag}${declare}>${value}</${tag}>`);
  }
  const block = (/** @type {string[]} */ props, /** @type {string} */ status) =>
    props.length === 0 ? "" : `<d:propstat><d:prop>${props.join("")}</d:prop><d:status>HTTP/1.1 ${status}</d:status></d:propstat>`;
  return (
    '<?xml version="1.0"?>\n<d:multistatus xmlns:d="DAV:" xmlns:s="http://sabredav.org/ns" xmlns:cal="urn:ietf:params:xml:ns:caldav" xmlns:cs="http://calendarserver.org/ns/" xmlns:oc="http://owncloud.org/ns" xmlns:nc="http://nextcloud.org/ns">' +
    `<d:response><d:href>${escapeXml(self)}</d:href>${block(found, "200 OK")}${block(missing, "404 Not Found")}</d:response></d:multistatus>`
  );
}

/** The user a principal path names, or undefined for any other path. @param {string} pathname */
export function principalIdOf(pathname) {
  if (!pathname.startsWith(`${PRINCIPALS_ROOT}/`)) return undefined;
  const segments = pathname.slice(PRINCIPALS_ROOT.length + 1).split("/").filter((segment) => segment !== "");
  if (segments.length !== 1) return undefined;
  try {
    return decodeURIComponent(/** @type {string} */ (segments[0]));
  } catch {
    return undefined;
  }
}
