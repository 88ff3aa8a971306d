// OCS share records to the page's Share, and the page's permission to the server's bits.
import type { Id, NodeKind, Share, SharePermission, ShareKind } from "@norvel/types";

export const LIRE = 1;
export const MODIFIER = 2;
export const CREER = 4;
export const SUPPRIMER = 8;

/** The members of an OCS share record that the page reads. */
export interface PartageOcs {
  readonly id?: unknown;
  readonly share_type?: unknown;
  readonly permissions?: unknown;
  readonly stime?: unknown;
  readonly expiration?: unknown;
  readonly url?: unknown;
  readonly share_with?: unknown;
  readonly share_with_displayname?: unknown;
  readonly password?: unknown;
}

const TYPES: ReadonlyMap<number, ShareKind> = new Map([
  [0, "user"],
  [1, "group"],
  [3, "link"],
  [4, "email"],
  [6, "federated"],
  // A federated group.
  [9, "federated"],
]);

function nombre(value: unknown): number | undefined {
  if (typeof value === "number" && Number.isFinite(value)) return value;
  if (typeof value === "string" && /^-?\d+$/.test(value.trim())) return Number(value);
  return undefined;
}

function texte(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

/** A real day of the calendar, as "AAAA-MM-JJ". */
function jourCivil(year: string, month: string, day: string): string | undefined {
  const date = new Date(Date.UTC(Number(year), Number(month) - 1, Number(day)));
  const text = `${year}-${month}-${day}`;
  return date.toISOString().slice(0, 10) === text ? text : undefined;
}

/**
 * An expiry is a calendar date that the server reads in the user's own zone, "2026-10-03 00:00:00"
 * at midnight without zone. It is given on as that local midnight, still without zone
 * ("2026-10-03T00:00:00"), so that every zone reads the same day back and no instant creeps in.
 */
function dateExpiration(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const match = /^(\d{4})-(\d{2})-(\d{2})(?:[ T]\d{2}:\d{2}(?::\d{2})?)?$/.exec(value.trim());
  const day = match ? jourCivil(match[1]!, match[2]!, match[3]!) : undefined;
  return day === undefined ? null : `${day}T00:00:00`;
}

const ISO = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?(Z|[+-]\d{2}:\d{2})?)?$/i;

/**
 * The day to send as `expireDate`, or undefined when the text is no ISO date: a date, or a
 * date-time without zone, gives its own day; an instant (with "Z" or an offset) gives the day it
 * falls on here, the day the person picked it on (a date chosen "at 23:59 local time" is that day
 * in every zone, where its UTC date may be the next one).
 */
export function jourExpiration(text: string): string | undefined {
  const match = ISO.exec(text.trim());
  if (!match) return undefined;
  const [, year, month, day, hour, minute, second, zone] = match;
  const written = jourCivil(year!, month!, day!);
  if (written === undefined) return undefined;
  if (hour !== undefined && (Number(hour) > 23 || Number(minute) > 59 || Number(second ?? "0") > 59)) return undefined;
  if (zone === undefined) return written;
  const instant = new Date(text.trim());
  if (Number.isNaN(instant.getTime())) return undefined;
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${instant.getFullYear()}-${pad(instant.getMonth() + 1)}-${pad(instant.getDate())}`;
}

/** Today's date here, as "AAAA-MM-JJ": the server refuses any expiry up to and including it. */
export function aujourdhui(now: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

export function versPartage(record: unknown, nodeId: Id): Share | undefined {
  if (typeof record !== "object" || record === null) return undefined;
  const ocs = record as PartageOcs;
  const id = typeof ocs.id === "number" ? String(ocs.id) : texte(ocs.id);
  if (id === undefined) return undefined;
  const type = nombre(ocs.share_type);
  const kind = type === undefined ? undefined : TYPES.get(type);
  if (!kind) return undefined;
  const bits = nombre(ocs.permissions) ?? LIRE;
  const permission: SharePermission = bits & MODIFIER ? "edit" : bits & CREER ? "upload" : "view";
  const stime = nombre(ocs.stime) ?? 0;
  const share: { -readonly [K in keyof Share]: Share[K] } = {
    id,
    nodeId,
    kind,
    permission,
    passwordProtected: texte(ocs.password) !== undefined,
    expiresAt: dateExpiration(ocs.expiration),
    createdAt: new Date(stime > 0 ? stime * 1000 : 0).toISOString(),
  };
  const url = texte(ocs.url);
  if (url !== undefined) share.url = url;
  // A link share protected by a password carries the password's hash there, not a recipient.
  if (kind === "link") return share;
  const target = texte(ocs.share_with);
  if (kind === "user" && target !== undefined) share.targetUserId = target;
  const recipient = texte(ocs.share_with_displayname) ?? target;
  if (recipient !== undefined) share.recipient = recipient;
  return share;
}

export function permissionVersOcs(permission: SharePermission, kind: NodeKind): number {
  if (permission === "upload") return CREER;
  if (permission === "edit") return kind === "folder" ? LIRE + MODIFIER + CREER + SUPPRIMER : LIRE + MODIFIER;
  return LIRE;
}
