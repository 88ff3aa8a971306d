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
  readonly password?: unknown;
}

const TYPES: ReadonlyMap<number, ShareKind> = new Map([
  [0, "user"],
  [1, "group"],
  [3, "link"],
  // A share by e-mail also carries a public link.
  [4, "link"],
]);

function nombre(value: unknown): number | undefined {
  if (typeof value === "number" && Number.isFinite(value)) return value;
  if (typeof value === "string" && /^-?\d+$/.test(value.trim())) return Number(value);
  return undefined;
}

function texte(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

/** "2026-10-03 00:00:00" is the server's time without zone: read in the computer's local time. */
function dateServeur(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const match = /^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2}))?)?$/.exec(value.trim());
  if (!match) return null;
  const [, y, mo, d, h = "0", mi = "0", s = "0"] = match;
  const date = new Date(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s));
  if (Number.isNaN(date.getTime()) || date.getMonth() !== Number(mo) - 1 || date.getDate() !== Number(d)) return null;
  return date.toISOString();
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
    expiresAt: dateServeur(ocs.expiration),
    createdAt: new Date(stime > 0 ? stime * 1000 : 0).toISOString(),
  };
  const url = texte(ocs.url);
  if (url !== undefined) share.url = url;
  const target = texte(ocs.share_with);
  if (target !== undefined) share.targetUserId = target;
  return share;
}

export function permissionVersOcs(permission: SharePermission, kind: NodeKind): number {
  if (permission === "upload") return CREER;
  if (permission === "edit") return kind === "folder" ? LIRE + MODIFIER + CREER + SUPPRIMER : LIRE + MODIFIER;
  return LIRE;
}
