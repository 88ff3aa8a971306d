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

/** @type {DirectEditing} */
export const ONLYOFFICE_EDITING = {
  editors: {
    onlyoffice: {
      id: "onlyoffice",
      name: "ONLYOFFICE",
      mimetypes: [
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
        "application/vnd.openxmlformats-officedocument.presentationml.presentation",
        "application/vnd.oasis.opendocument.text",
        "application/vnd.oasis.opendocument.spreadsheet",
        "application/vnd.oasis.opendocument.presentation",
      ],
      optionalMimetypes: ["application/pdf", "text/plain", "text/csv"],
      secure: false,
    },
  },
  creators: {
    onlyoffice_docx: { id: "onlyoffice_docx", editor: "onlyoffice", name: "Document", extension: "docx",
      mimetypes: ["application/vnd.openxmlformats-officedocument.wordprocessingml.document"] },
    onlyoffice_xlsx: { id: "onlyoffice_xlsx", editor: "onlyoffice", name: "Spreadsheet", extension: "xlsx",
      mimetypes: ["application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"] },
    onlyoffice_pptx: { id: "onlyoffice_pptx", editor: "onlyoffice", name: "Presentation", extension: "pptx",
      mimetypes: ["application/vnd.openxmlformats-officedocument.presentationml.presentation"] },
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

/** A refusal, as the share controller throws its OCS exceptions. */
class OcsError extends Error {
  /** @param {number} statuscode @param {string} message */
  constructor(statuscode, message) {
    super(message);
    this.statuscode = statuscode;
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
 * As lib/private/legacy/OC_Helper.php (getStorageInfo) reports it through
 * apps/provisioning_api/lib/Controller/AUserData.php: the total is what is used plus what is free,
 * capped at the quota. Without a quota the storage's own free space counts, and a storage that
 * declares none (object storage) leaves free and total unlimited.
 * @param {Context} ctx
 */
function quotaOf(ctx) {
  const { store, user } = ctx;
  const used = store.used(user);
  const quota = user.quota === "none" ? SPACE_UNLIMITED : user.quota;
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
    groups: ["users"],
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
 * As apps/files_sharing/lib/Controller/ShareAPIController.php (formatShare) writes them: a user
 * share names its recipient; a link share puts its password's hash in `share_with` (a leftover
 * of older versions, kept beside `password`), never the password itself.
 * @param {Context} ctx @param {Share} share
 */
function recipientOf(ctx, share) {
  if (share.shareType === 3) {
    return { share_with: share.passwordHash, share_with_displayname: "(Lien partagé)", password: share.passwordHash };
  }
  const recipient = share.shareWith === null ? undefined : ctx.store.users.get(share.shareWith);
  return { share_with: share.shareWith, share_with_displayname: recipient?.displayName ?? share.shareWith };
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
    url: share.token ? `${base}/s/${share.token}` : undefined,
    mail_send: 0,
    hide_download: 0,
  };
}

/** Today's calendar date in that zone, as YYYY-MM-DD. @param {string} timeZone */
function todayIn(timeZone) {
  return new Intl.DateTimeFormat("en-CA", { timeZone, year: "numeric", month: "2-digit", day: "2-digit" }).format(new Date());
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
  if (date < todayIn(ctx.user.timeZone)) throw new OcsError(404, "Expiration date is in the past");
  return `${date} 00:00:00`;
}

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
  if (shareType === 0) {
    const target = shareWith ? ctx.store.userByLogin(shareWith) : undefined;
    if (!target) throw new OcsError(404, "Please specify a valid user");
    if (target === ctx.user) throw new OcsError(403, "Sharing with yourself is not allowed");
    // A file can be neither added to nor deleted from: the server drops those bits silently.
    if (node.kind === "file") permissions &= ~(4 | 8);
  } else if (shareType === 3) {
    if ((permissions & 4) !== 0 && !sharing.allowPublicUpload) throw new OcsError(403, "Public upload disabled by the administrator");
    if ((permissions & 4) !== 0 && node.kind !== "folder") throw new OcsError(404, "Public upload is only possible for publicly shared folders");
    if (!password && sharing.enforceLinkPassword) throw new OcsError(403, "Passwords are enforced for link and mail shares");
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
    expiration: expirationOf(ctx, form.get("expireDate")),
    shareWith: shareType === 0 ? ctx.store.userByLogin(/** @type {string} */ (shareWith))?.id ?? null : null,
    passwordHash: password ? `$norvel$${hashPassword(password)}` : null,
    token: shareType === 3 ? randomBytes(8).toString("base64url") : null,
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

/** @param {Context} ctx @param {Node} node */
function editingUrl(ctx, node) {
  const token = randomBytes(16).toString("hex");
  ctx.store.editingTokens.set(token, { user: ctx.user.id, nodeId: node.id });
  return { url: `${ctx.url.protocol}//${ctx.url.host}/apps/files/directEditing/${token}` };
}

/** @param {Context} ctx @param {DirectEditing} editing */
function openDocument(ctx, editing) {
  const form = fields(ctx);
  const editorId = form.get("editorId");
  if (editorId && !Object.values(editing.editors).some((e) => e.id === editorId)) throw new OcsError(400, "Invalid editor");
  let node;
  const fileId = form.get("fileId");
  if (fileId) {
    const found = ctx.store.byId(Number(fileId));
    node = found && found.user === ctx.user ? found.node : undefined;
  } else {
    node = ctx.store.find(ctx.user.files, (form.get("path") ?? "").split("/").filter((s) => s !== ""));
  }
  if (!node || node.kind !== "file") throw new OcsError(404, "File not found");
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
    sendEnvelope(ctx.res, version, error.statuscode, error.message, []);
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

