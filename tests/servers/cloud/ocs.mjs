// @ts-check
// The OCS side of the test cloud server: the signed-in user with the quota, shares, and direct
// editing; plus the preview route. OCS answers HTTP 200 and says a refusal in the envelope.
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

/** @param {Context} ctx @param {number} statuscode @param {string} message @param {unknown} data */
function envelope(ctx, statuscode, message, data) {
  const body = JSON.stringify({ ocs: { meta: { status: statuscode < 300 ? "ok" : "failure", statuscode, message }, data } });
  send(ctx.res, 200, body, { "Content-Type": "application/json; charset=utf-8" });
}

/** A refusal carried in the envelope, as the real server does. */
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

/** @param {Context} ctx */
function quotaOf(ctx) {
  const { store, user } = ctx;
  const used = store.used(user);
  if (user.quota === "none") return { free: -3, used, total: -3, relative: 0, quota: -3 };
  const free = Math.max(0, user.quota - used);
  return { free, used, total: user.quota, relative: user.quota > 0 ? Math.round((used / user.quota) * 10000) / 100 : 0, quota: user.quota };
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
    share_with: share.shareWith,
    share_with_displayname: share.shareWith,
    // The real server hands back a hash, never the password itself.
    password: share.passwordHash,
    url: share.token ? `${base}/s/${share.token}` : undefined,
    mail_send: 0,
    hide_download: 0,
  };
}

/** @param {string | null} text */
function expirationOf(text) {
  if (text === null || text === "") return null;
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  const time = match ? Date.UTC(Number(match[1]), Number(match[2]) - 1, Number(match[3])) : Number.NaN;
  if (!match || Number.isNaN(time) || new Date(time).toISOString().slice(0, 10) !== text.trim()) {
    throw new OcsError(404, "Invalid date, date format must be YYYY-MM-DD");
  }
  const today = new Date();
  if (time < Date.UTC(today.getUTCFullYear(), today.getUTCMonth(), today.getUTCDate())) throw new OcsError(404, "Expiration date is in the past");
  return `${text.trim()} 00:00:00`;
}

/** @param {Context} ctx */
function createShare(ctx) {
  const form = fields(ctx);
  const node = nodeAtPath(ctx, form.get("path"));
  const shareType = Number(form.get("shareType"));
  const permissions = form.has("permissions") ? Number(form.get("permissions")) : node.kind === "folder" ? 31 : 19;
  if (!Number.isInteger(permissions) || permissions < 1 || permissions > 31) throw new OcsError(400, "Invalid permissions");
  if (node.kind === "file" && (permissions & 4) !== 0) throw new OcsError(400, "Public upload is only possible for publicly shared folders");
  const shareWith = form.get("shareWith");
  if (shareType === 0) {
    const target = shareWith ? ctx.store.userByLogin(shareWith) : undefined;
    if (!target) throw new OcsError(404, "Please specify a valid user");
    if (target === ctx.user) throw new OcsError(403, "Sharing with yourself is not allowed");
  } else if (shareType !== 3) {
    throw new OcsError(400, "Unknown share type");
  }
  const password = form.get("password");
  const id = ctx.store.nextShareId++;
  /** @type {Share} */
  const share = {
    id,
    owner: ctx.user.id,
    nodeId: node.id,
    shareType,
    permissions,
    stime: Math.floor(Date.now() / 1000),
    expiration: expirationOf(form.get("expireDate")),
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
 * @param {Context} ctx @param {string} route the path after "/ocs/v1.php" or "/ocs/v2.php"
 * @param {DirectEditing | null} editing
 */
export function handleOcs(ctx, route, editing) {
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
    else throw new OcsError(998, "Invalid query, please check the syntax.");
    envelope(ctx, 200, "OK", data);
  } catch (error) {
    if (!(error instanceof OcsError)) throw error;
    // An unknown route is the framework's 404, which a client reads as "no such interface".
    if (error.statuscode === 998) {
      send(ctx.res, 404, JSON.stringify({ ocs: { meta: { status: "failure", statuscode: 998, message: error.message }, data: [] } }), {
        "Content-Type": "application/json; charset=utf-8",
      });
      return;
    }
    envelope(ctx, error.statuscode, error.message, []);
  }
}

/** GET /index.php/core/preview?fileId=&x=&y=&a=1 @param {Context} ctx */
export function handlePreview(ctx) {
  const id = Number(ctx.url.searchParams.get("fileId"));
  const found = Number.isInteger(id) ? ctx.store.byId(id) : undefined;
  if (!found || found.user !== ctx.user) throw new HttpError(404, "File not found");
  const { node } = found;
  if (node.kind !== "file" || !hasPreview(node.mime)) throw new HttpError(404, "No preview for this file");
  send(ctx.res, 200, PREVIEW_PNG, { "Content-Type": "image/png" });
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

