// @ts-check
// The OCS side of the test cloud server: the signed-in user with the quota, shares, and direct
// editing; plus the preview route. A refusal is said in the envelope, and, on the v2 routes, in the
// HTTP status as well.
import { randomBytes } from "node:crypto";
import { HttpError, send } from "./http.mjs";
import { hashPassword, hasPreview, segmentsOf } from "./store.mjs";

/** @typedef {import("./store.mjs").Node} Node */
/** @typedef {import("./store.mjs").User} User */
/** @typedef {import("./store.mjs").Share} Share */
/** @typedef {import("./dav.mjs").Context} Context */

/**
 * @typedef {object} DirectEditing what the direct-editing interface announces; null: no such interface
 * @property {Record<string, { id: string, name: string, mimetypes: string[], optionalMimetypes: string[], secure: boolean }>} editors
 * @property {Record<string, { id: string, editor: string, name: string, extension: string, mimetypes: string[] }>} creators
 */

const OOXML = {
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  xlsx: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
  pptx: "application/vnd.openxmlformats-officedocument.presentationml.presentation",
};
const ODF = {
  odt: "application/vnd.oasis.opendocument.text",
  ods: "application/vnd.oasis.opendocument.spreadsheet",
  odp: "application/vnd.oasis.opendocument.presentation",
};
// Both connectors list RTF under both names; the server stores it as text/rtf.
const LEGACY = ["application/msword", "application/vnd.ms-excel", "application/vnd.ms-powerpoint", "application/rtf", "text/rtf"];

/**
 * As the ONLYOFFICE connector announces itself: its own formats (OOXML, PDF) as default types,
 * every other format it converts only as optional ones, which the server never picks alone.
 * @type {DirectEditing}
 */
export const ONLYOFFICE_EDITING = {
  editors: {
    onlyoffice: {
      id: "onlyoffice",
      name: "ONLYOFFICE",
      mimetypes: [...Object.values(OOXML), "application/pdf"],
      optionalMimetypes: [...Object.values(ODF), ...LEGACY, "text/plain", "text/csv"],
      secure: false,
    },
  },
  creators: {
    onlyoffice_docx: { id: "onlyoffice_docx", editor: "onlyoffice", name: "Document", extension: "docx", mimetypes: [OOXML.docx] },
    onlyoffice_xlsx: { id: "onlyoffice_xlsx", editor: "onlyoffice", name: "Spreadsheet", extension: "xlsx", mimetypes: [OOXML.xlsx] },
    onlyoffice_pptx: { id: "onlyoffice_pptx", editor: "onlyoffice", name: "Presentation", extension: "pptx", mimetypes: [OOXML.pptx] },
  },
};

/**
 * Collabora (the richdocuments application) set up for ODF: office formats as default types, PDF
 * and plain text only as optional ones (the server's own viewer and the Text application hold
 * them), and creators of ODF files.
 * @type {DirectEditing}
 */
export const COLLABORA_ODF_EDITING = {
  editors: {
    richdocuments: {
      id: "richdocuments",
      name: "Nextcloud Office",
      mimetypes: [...Object.values(ODF), ...Object.values(OOXML), ...LEGACY],
      optionalMimetypes: ["application/pdf", "text/plain", "text/markdown", "text/csv"],
      secure: false,
    },
  },
  creators: {
    richdocuments_odt: { id: "richdocuments_odt", editor: "richdocuments", name: "Document", extension: "odt", mimetypes: [ODF.odt] },
    richdocuments_ods: { id: "richdocuments_ods", editor: "richdocuments", name: "Spreadsheet", extension: "ods", mimetypes: [ODF.ods] },
    richdocuments_odp: { id: "richdocuments_odp", editor: "richdocuments", name: "Presentation", extension: "odp", mimetypes: [ODF.odp] },
  },
};

/** A 1×1 PNG: what every preview request that succeeds answers. */
export const PREVIEW_PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
  "base64",
);

/** @typedef {1 | 2} OcsVersion */

const UNAUTHORISED = 997;
const NOT_FOUND = 998;

/**
 * The HTTP status of an OCS answer, as lib/private/AppFramework/OCS/V1Response.php and
 * V2Response.php give it: v1 answers 200 whatever the envelope says (a missing login aside), v2
 * answers the refusal's own status.
 * @param {OcsVersion} version @param {number} statuscode
 */
function httpStatusOf(version, statuscode) {
  if (statuscode === UNAUTHORISED) return 401;
  if (version === 1 || statuscode === 100 || statuscode === 200) return 200;
  if (statuscode === NOT_FOUND) return 404;
  if (statuscode === 996 || statuscode === 999) return 500;
  if (statuscode < 200 || statuscode > 600) return 400;
  return statuscode;
}

/**
 * @param {import("node:http").ServerResponse} res @param {OcsVersion} version
 * @param {number | null} statuscode null for a success @param {string} message @param {unknown} data
 * @param {Record<string, string>} [headers]
 */
function sendEnvelope(res, version, statuscode, message, data, headers = {}) {
  // A success is 100 in the v1 envelope and 200 in the v2 one.
  const code = statuscode ?? (version === 1 ? 100 : 200);
  const meta = { status: statuscode === null ? "ok" : "failure", statuscode: code, message, totalitems: "", itemsperpage: "" };
  send(res, httpStatusOf(version, code), JSON.stringify({ ocs: { meta, data } }), {
    ...headers,
    "Content-Type": "application/json; charset=utf-8",
  });
}

/** A request without valid credentials. @param {import("node:http").ServerResponse} res @param {OcsVersion} version @param {Record<string, string>} headers */
export function sendOcsUnauthorised(res, version, headers) {
  sendEnvelope(res, version, UNAUTHORISED, "Current user is not logged in", [], headers);
}

/** A blocked address, as ocs/v1.php answers MaxDelayReached. @param {import("node:http").ServerResponse} res @param {OcsVersion} version */
export function sendOcsThrottled(res, version) {
  sendEnvelope(res, version, 429, "Reached maximum delay", []);
}

/** A refusal, as the share controller throws its OCS exceptions. */
class OcsError extends Error {
  /** @param {number} statuscode @param {string} message @param {unknown} [data] what the controller answers beside */
  constructor(statuscode, message, data = []) {
    super(message);
    this.statuscode = statuscode;
    this.data = data;
  }
}

/** Query string and form fields together; the form wins. @param {Context} ctx */
function fields(ctx) {
  const merged = new URLSearchParams(ctx.url.searchParams);
  const type = ctx.req.headers["content-type"] ?? "";
  const text = Buffer.concat(ctx.body).toString("utf8");
  if (text !== "") {
    if (type.startsWith("application/json")) {
      const json = JSON.parse(text);
      for (const [key, value] of Object.entries(json ?? {})) merged.set(key, String(value));
    } else {
      for (const [key, value] of new URLSearchParams(text)) merged.set(key, value);
    }
  }
  return merged;
}

const SPACE_UNLIMITED = -3;

/**
 * The storage of the signed-in account. Nextcloud 31 and later answer from the quota alone
 * (apps/provisioning_api/lib/Controller/AUserDataOCSController.php fillStorageInfo): with a positive
 * quota the total is that quota, otherwise free and total are -3 (unlimited), whatever the disk.
 * Earlier servers, and later ones with external storage counted, go through
 * lib/private/legacy/OC_Helper.php (getStorageInfo): the total is what is used plus what is free,
 * capped at the quota; without a quota the storage's own free space counts, and a storage that
 * declares none (object storage) leaves free and total unlimited.
 * @param {Context} ctx
 */
function quotaOf(ctx) {
  const { store, user } = ctx;
  const used = store.used(user);
  const quota = user.quota === "none" ? SPACE_UNLIMITED : user.quota;
  if (store.settings.storageInfo === "quota") {
    if (quota > 0) return { free: quota - used, used, total: quota, relative: Math.round((used / quota) * 10000) / 100, quota };
    return { free: SPACE_UNLIMITED, used, total: SPACE_UNLIMITED, relative: 0, quota };
  }
  const free = user.quota !== "none" ? Math.max(0, user.quota - used) : user.diskFree === "unlimited" ? SPACE_UNLIMITED : user.diskFree;
  let total = free >= 0 ? used + free : free;
  if (quota > 0 && total > quota) total = quota;
  const relative = total > 0 ? Math.round((used / total) * 10000) / 100 : 0;
  return { free, used, total, relative, quota };
}

/** @param {Context} ctx */
function cloudUser(ctx) {
  const { user } = ctx;
  return {
    enabled: true,
    id: user.id,
    backend: "Database",
    quota: quotaOf(ctx),
    email: user.email,
    "display-name": user.displayName,
    displayname: user.displayName,
    groups: user.groups,
    language: "fr",
    locale: "fr_FR",
  };
}

/** @param {Context} ctx @param {string | null} path a path below the user's file root */
function nodeAtPath(ctx, path) {
  if (path === null) throw new OcsError(404, "Please specify a file or folder path");
  const node = ctx.store.find(ctx.user.files, path.split("/").filter((s) => s !== ""));
  if (!node) throw new OcsError(404, "Wrong path, file/folder does not exist");
  return node;
}

/**
 * As apps/files_sharing/lib/Controller/ShareAPIController.php (formatShare) writes them: a user or
 * group share names its recipient's id and display name; a mail share its address (no `url`: the
 * link goes by mail); a federated one its cloud id; a link share puts its password's hash in
 * `share_with` (a leftover of older versions, kept beside `password`), never the password itself.
 * @param {Context} ctx @param {Share} share
 */
function recipientOf(ctx, share) {
  const { shareWith } = share;
  switch (share.shareType) {
    case SHARE_LINK:
      return { share_with: share.passwordHash, share_with_displayname: "(Lien partagé)", password: share.passwordHash };
    case SHARE_USER: {
      const recipient = shareWith === null ? undefined : ctx.store.users.get(shareWith);
      return { share_with: shareWith, share_with_displayname: recipient?.displayName ?? shareWith };
    }
    case SHARE_EMAIL:
      // The address book knows no name for it: the address is its own display name.
      return { share_with: shareWith, share_with_displayname: shareWith, password: share.passwordHash };
    default:
      return { share_with: shareWith, share_with_displayname: shareWith };
  }
}

/** @param {Context} ctx @param {Share} share */
function shareRecord(ctx, share) {
  const found = ctx.store.byId(share.nodeId);
  const node = found?.node;
  const path = node ? `/${segmentsOf(node).join("/")}` : null;
  const base = `${ctx.url.protocol}//${ctx.url.host}`;
  return {
    id: String(share.id),
    share_type: share.shareType,
    uid_owner: share.owner,
    displayname_owner: found?.user.displayName ?? share.owner,
    permissions: share.permissions,
    stime: share.stime,
    parent: null,
    expiration: share.expiration,
    token: share.token,
    uid_file_owner: share.owner,
    path,
    item_type: node?.kind === "folder" ? "folder" : "file",
    mimetype: node?.mime ?? null,
    item_source: share.nodeId,
    file_source: share.nodeId,
    file_target: path,
    ...recipientOf(ctx, share),
    url: share.token && share.shareType === SHARE_LINK ? `${base}/s/${share.token}` : undefined,
    mail_send: 0,
    hide_download: 0,
  };
}

/** Today's calendar date in that zone, as YYYY-MM-DD. @param {string} timeZone */
function todayIn(timeZone) {
  return new Intl.DateTimeFormat("en-CA", { timeZone, year: "numeric", month: "2-digit", day: "2-digit" }).format(new Date());
}

/** That many days after a YYYY-MM-DD date. @param {string} date @param {number} days */
function daysAfter(date, days) {
  return new Date(Date.parse(`${date}T00:00:00Z`) + days * 86_400_000).toISOString().slice(0, 10);
}

/**
 * A link's expiry as lib/private/Share20/Manager.php validateExpirationDateLink settles it: an
 * empty `expireDate` is "no expiry" (ShareAPIController.php createShare sets noExpirationDate),
 * which stands unless the administrator enforces one; an absent one takes the administrator's
 * default; an enforced expiry is at most that many days away ("Expiration date is enforced" is
 * the controller's 403, a date too far its 404).
 * @param {Context} ctx @param {string | null} text
 */
function linkExpirationOf(ctx, text) {
  const { defaultLinkExpireDays: days, enforceLinkExpiry: enforced } = ctx.store.sharing;
  let expiration = expirationOf(ctx, text);
  if (text === "" && !enforced) return null;
  const today = todayIn(ctx.user.timeZone);
  if (expiration === null && days !== null) expiration = `${daysAfter(today, days)} 00:00:00`;
  if (enforced && days !== null) {
    if (expiration === null) throw new OcsError(403, "Expiration date is enforced");
    if (expiration.slice(0, 10) > daysAfter(today, days)) {
      throw new OcsError(404, `Cannot set expiration date more than ${days} ${days === 1 ? "day" : "days"} in the future`);
    }
  }
  return expiration;
}

/**
 * `expireDate` is a calendar date read in the user's own zone, and written back as that date at
 * midnight without a zone (ShareAPIController.php parseDate and formatShare; the check against
 * today is lib/private/Share20/Manager.php's).
 * @param {Context} ctx @param {string | null} text
 */
function expirationOf(ctx, text) {
  if (text === null || text === "") return null;
  const date = text.trim();
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  const time = match ? Date.UTC(Number(match[1]), Number(match[2]) - 1, Number(match[3])) : Number.NaN;
  if (!match || Number.isNaN(time) || new Date(time).toISOString().slice(0, 10) !== date) {
    throw new OcsError(404, "Invalid date, date format must be YYYY-MM-DD");
  }
  // Manager.php validateExpirationDateLink: a date up to and including today is already past.
  if (date <= todayIn(ctx.user.timeZone)) throw new OcsError(404, "Expiration date is in the past");
  return `${date} 00:00:00`;
}

const SHARE_USER = 0;
const SHARE_GROUP = 1;
const SHARE_LINK = 3;
const SHARE_EMAIL = 4;
const SHARE_REMOTE = 6;

/** @param {Context} ctx */
function createShare(ctx) {
  const form = fields(ctx);
  const node = nodeAtPath(ctx, form.get("path"));
  const shareType = Number(form.get("shareType"));
  let permissions = form.has("permissions") ? Number(form.get("permissions")) : node.kind === "folder" ? 31 : 19;
  if (!Number.isInteger(permissions) || permissions < 1 || permissions > 31) throw new OcsError(400, "Invalid permissions");
  const shareWith = form.get("shareWith");
  const password = form.get("password");
  const { sharing } = ctx.store;
  // The refusals and their statuses of ShareAPIController.php (createShare and
  // validateLinkSharePermissions) and of lib/private/Share20/Manager.php (verifyPassword).
  /** @type {string | null} */
  let recipient = null;
  if (shareType === SHARE_USER) {
    // The recipient is the account's id (a UUID on directory servers), never its address.
    const target = shareWith ? ctx.store.userByLogin(shareWith) : undefined;
    if (!target) throw new OcsError(404, "Please specify a valid user");
    if (target === ctx.user) throw new OcsError(403, "Sharing with yourself is not allowed");
    recipient = target.id;
    // A file can be neither added to nor deleted from: the server drops those bits silently.
    if (node.kind === "file") permissions &= ~(4 | 8);
  } else if (shareType === SHARE_GROUP) {
    if (!shareWith || !ctx.store.groups().has(shareWith)) throw new OcsError(404, "Please specify a valid group");
    recipient = shareWith;
    if (node.kind === "file") permissions &= ~(4 | 8);
  } else if (shareType === SHARE_LINK) {
    if ((permissions & 4) !== 0 && !sharing.allowPublicUpload) throw new OcsError(403, "Public upload disabled by the administrator");
    if ((permissions & 4) !== 0 && node.kind !== "folder") throw new OcsError(404, "Public upload is only possible for publicly shared folders");
    if (!password && sharing.enforceLinkPassword) throw new OcsError(403, "Passwords are enforced for link and mail shares");
  } else if (shareType === SHARE_EMAIL) {
    if (!shareWith || !/^[^@\s]+@[^@\s]+$/.test(shareWith)) throw new OcsError(400, "Please specify a valid email address");
    if (!password && sharing.enforceLinkPassword) throw new OcsError(403, "Passwords are enforced for link and mail shares");
    recipient = shareWith;
  } else if (shareType === SHARE_REMOTE) {
    if (!shareWith || !/^[^@\s]+@[^@\s]+$/.test(shareWith)) throw new OcsError(400, "Invalid federated cloud ID");
    recipient = shareWith;
  } else {
    throw new OcsError(400, "Unknown share type");
  }
  const id = ctx.store.nextShareId++;
  /** @type {Share} */
  const share = {
    id,
    owner: ctx.user.id,
    nodeId: node.id,
    shareType,
    permissions,
    stime: Math.floor(Date.now() / 1000),
    expiration: shareType === SHARE_LINK || shareType === SHARE_EMAIL ? linkExpirationOf(ctx, form.get("expireDate")) : expirationOf(ctx, form.get("expireDate")),
    shareWith: recipient,
    passwordHash: password ? `$norvel$${hashPassword(password)}` : null,
    token: shareType === SHARE_USER || shareType === SHARE_GROUP ? null : randomBytes(8).toString("base64url"),
  };
  ctx.store.shares.set(id, share);
  return shareRecord(ctx, share);
}

/** @param {Context} ctx */
function listShares(ctx) {
  const path = ctx.url.searchParams.get("path");
  const node = path === null ? null : nodeAtPath(ctx, path);
  const subfiles = ctx.url.searchParams.get("subfiles") === "true";
  const wanted = node ? new Set(subfiles ? [...(node.children?.values() ?? [])].map((n) => n.id) : [node.id]) : null;
  return [...ctx.store.shares.values()]
    .filter((share) => share.owner === ctx.user.id && (!wanted || wanted.has(share.nodeId)))
    .map((share) => shareRecord(ctx, share));
}

/** @param {Context} ctx @param {string} id */
function deleteShare(ctx, id) {
  const share = ctx.store.shares.get(Number(id));
  if (!share || share.owner !== ctx.user.id || !/^\d+$/.test(id)) throw new OcsError(404, "Wrong share ID, share does not exist");
  ctx.store.shares.delete(share.id);
  return [];
}

/**
 * The accounts a search finds, as apps/files_sharing/lib/Controller/ShareesAPIController.php
 * answers them through lib/private/Collaboration/Collaborators/UserPlugin.php: an exact match is
 * the id, the display name or the address, without regard to case; anything else containing the
 * text is a partial one. Each names the account by its id in `value.shareWith`.
 * @param {Context} ctx
 */
function sharees(ctx) {
  const search = (ctx.url.searchParams.get("search") ?? "").trim().toLowerCase();
  /** @type {unknown[]} */
  const exact = [];
  /** @type {unknown[]} */
  const partial = [];
  for (const user of ctx.store.users.values()) {
    if (user === ctx.user || search === "") continue;
    const keys = [user.id, user.displayName, user.email].map((key) => key.toLowerCase());
    const entry = { label: user.displayName, icon: "icon-user", value: { shareType: SHARE_USER, shareWith: user.id }, shareWithDisplayNameUnique: user.email || user.id, status: [] };
    if (keys.includes(search)) exact.push(entry);
    else if (keys.some((key) => key.includes(search))) partial.push(entry);
  }
  const empty = { groups: [], remotes: [], remote_groups: [], emails: [], circles: [], rooms: [], lookup: [] };
  return { exact: { users: exact, ...empty }, users: partial, ...empty, lookupEnabled: false };
}

/** @param {Context} ctx @param {Node} node */
function editingUrl(ctx, node) {
  const token = randomBytes(16).toString("hex");
  ctx.store.editingTokens.set(token, { user: ctx.user.id, nodeId: node.id });
  return { url: `${ctx.url.protocol}//${ctx.url.host}/apps/files/directEditing/${token}` };
}

/**
 * As lib/private/DirectEditing/Manager.php (open) and apps/files/lib/Controller/DirectEditingController.php:
 * without an editorId the server takes the first editor whose default types hold the file's, never
 * an optional one; any failure is the controller's 403 "Failed to open file: …" in the data.
 * @param {Context} ctx @param {DirectEditing} editing
 */
function openDocument(ctx, editing) {
  const form = fields(ctx);
  let node;
  const fileId = form.get("fileId");
  if (fileId) {
    const found = ctx.store.byId(Number(fileId));
    node = found && found.user === ctx.user ? found.node : undefined;
  } else {
    node = ctx.store.find(ctx.user.files, (form.get("path") ?? "").split("/").filter((s) => s !== ""));
  }
  const refuse = (/** @type {string} */ why) => new OcsError(403, "", { message: `Failed to open file: ${why}` });
  if (!node || node.kind !== "file") throw refuse("File not found");
  const editors = Object.values(editing.editors);
  let editorId = form.get("editorId");
  if (!editorId) {
    editorId = editors.find((e) => e.mimetypes.includes(node.mime))?.id ?? null;
    if (!editorId) throw refuse("No default editor found for files mimetype");
  }
  if (!editors.some((e) => e.id === editorId)) throw refuse(`Editor ${editorId} is unknown`);
  return editingUrl(ctx, node);
}

/** Every impossible creation, a taken name included, is the same refusal. @param {Context} ctx @param {DirectEditing} editing */
function createDocument(ctx, editing) {
  const form = fields(ctx);
  const creator = Object.values(editing.creators).find((c) => c.id === form.get("creatorId"));
  const segments = (form.get("path") ?? "").split("/").filter((s) => s !== "");
  const name = segments[segments.length - 1];
  const parent = ctx.store.find(ctx.user.files, segments.slice(0, -1));
  if (!creator || creator.editor !== form.get("editorId") || !name || !parent || parent.kind !== "folder" || parent.children?.has(name)) {
    throw new OcsError(403, "Not allowed to create file");
  }
  const node = ctx.store.newNode(name, "file");
  ctx.store.attach(parent, node);
  return editingUrl(ctx, node);
}

/**
 * @param {Context} ctx @param {OcsVersion} version @param {string} route the path after "/ocs/v1.php" or "/ocs/v2.php"
 * @param {DirectEditing | null} editing
 */
export function handleOcs(ctx, version, route, editing) {
  const method = ctx.req.method ?? "GET";
  const sharesRoot = "/apps/files_sharing/api/v1/shares";
  const editingRoot = "/apps/files/api/v1/directEditing";
  try {
    /** @type {unknown} */
    let data;
    if (method === "GET" && route === "/cloud/user") data = cloudUser(ctx);
    else if (method === "GET" && route === sharesRoot) data = listShares(ctx);
    else if (method === "POST" && route === sharesRoot) data = createShare(ctx);
    else if (method === "GET" && route === "/apps/files_sharing/api/v1/sharees") data = sharees(ctx);
    else if (method === "DELETE" && route.startsWith(`${sharesRoot}/`)) data = deleteShare(ctx, decodeURIComponent(route.slice(sharesRoot.length + 1)));
    else if (editing && method === "GET" && route === editingRoot) data = editing;
    else if (editing && method === "POST" && route === `${editingRoot}/open`) data = openDocument(ctx, editing);
    else if (editing && method === "POST" && route === `${editingRoot}/create`) data = createDocument(ctx, editing);
    else throw new OcsError(NOT_FOUND, "Invalid query, please check the syntax.");
    sendEnvelope(ctx.res, version, null, "OK", data);
  } catch (error) {
    if (!(error instanceof OcsError)) throw error;
    // An unknown route is the framework's 404 on both versions, which a client reads as "no such
    // interface" (ocs/v1.php and ocs/v2.php answer it before any controller).
    if (error.statuscode === NOT_FOUND) {
      send(ctx.res, 404, JSON.stringify({ ocs: { meta: { status: "failure", statuscode: NOT_FOUND, message: error.message }, data: [] } }), {
        "Content-Type": "application/json; charset=utf-8",
      });
      return;
    }
    sendEnvelope(ctx.res, version, error.statuscode, error.message, error.data);
  }
}

/** The type of a PNG or JPEG by its first bytes, else null. @param {Buffer} content */
function pictureType(content) {
  if (content.subarray(0, 8).equals(PREVIEW_PNG.subarray(0, 8))) return "image/png";
  if (content[0] === 0xff && content[1] === 0xd8 && content[2] === 0xff) return "image/jpeg";
  return null;
}

/** GET /index.php/core/preview?fileId=&x=&y=&a=1 @param {Context} ctx */
export function handlePreview(ctx) {
  const id = Number(ctx.url.searchParams.get("fileId"));
  const found = Number.isInteger(id) ? ctx.store.byId(id) : undefined;
  if (!found || found.user !== ctx.user) throw new HttpError(404, "File not found");
  const { node } = found;
  if (node.kind !== "file" || !hasPreview(node.mime)) throw new HttpError(404, "No preview for this file");
  // A real picture is its own preview (the real server scales it): what a gallery shows then
  // tells one photo from another. Any other content gets the one-pixel stand-in.
  const content = Buffer.concat(node.chunks);
  const picture = pictureType(content);
  if (picture) send(ctx.res, 200, content, { "Content-Type": picture });
  else send(ctx.res, 200, PREVIEW_PNG, { "Content-Type": "image/png" });
}

/** The editor page a one-time editing address opens. @param {Context} ctx @param {string} token */
export function handleEditorPage(ctx, token) {
  const grant = ctx.store.editingTokens.get(token);
  if (!grant) throw new HttpError(404, "Unknown or used editing token");
  ctx.store.editingTokens.delete(token);
  const node = ctx.store.byId(grant.nodeId)?.node;
  const name = node ? node.name.replace(/[<&]/g, "") : "";
  send(ctx.res, 200, `<!doctype html><title>${name}</title><p>Éditeur de test : ${name}</p>`, { "Content-Type": "text/html; charset=utf-8" });
}

