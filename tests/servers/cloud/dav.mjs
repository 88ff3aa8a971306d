// @ts-check
// The WebDAV side of the test cloud server: files, trash, chunked uploads, favourites REPORT and
// SEARCH under /remote.php/dav, answered as the real server answers the client's requests.
import { child, childrenNamed, escapeXml, parseXml } from "./xml.mjs";
import { header, HttpError, send, XML_TYPE } from "./http.mjs";
import { principalIdOf, principalMultistatus } from "./principal.mjs";
import { hasPreview, isInside, mimeOf, segmentsOf, treeSize, walk } from "./store.mjs";

/** @typedef {import("./store.mjs").Node} Node */
/** @typedef {import("./store.mjs").User} User */
/** @typedef {import("./store.mjs").Store} Store */
/** @typedef {import("./xml.mjs").XmlElement} XmlElement */
/** @typedef {"files" | "trash" | "restore" | "uploads"} Space */
/** @typedef {{ space: Space, userId: string, segments: string[] }} Location */
/** @typedef {{ ns: string, local: string }} PropName */
/**
 * @typedef {object} Context
 * @property {import("node:http").IncomingMessage} req
 * @property {import("node:http").ServerResponse} res
 * @property {URL} url
 * @property {User} user
 * @property {Store} store
 * @property {Buffer[]} body the whole request body, read before any handler runs
 */

export const DAV_ROOT = "/remote.php/dav";
const NS_DAV = "DAV:";
const NS_OC = "http://owncloud.org/ns";
const NS_NC = "http://nextcloud.org/ns";
const SEARCHDAV_NS = "https://github.com/icewind1991/SearchDAV/ns";
const PREFIXES = new Map([[NS_DAV, "d"], [NS_OC, "oc"], [NS_NC, "nc"]]);
const MULTISTATUS_OPEN =
  '<?xml version="1.0"?>\n<d:multistatus xmlns:d="DAV:" xmlns:s="http://sabredav.org/ns" xmlns:oc="http://owncloud.org/ns" xmlns:nc="http://nextcloud.org/ns">';

/** What an allprop PROPFIND (or one without a body) answers. */
const ALLPROP = ["getlastmodified", "resourcetype", "getcontentlength", "getcontenttype", "getetag"].map((local) => ({ ns: NS_DAV, local }));

/** @param {string} segment */
function decodeSegment(segment) {
  let decoded;
  try {
    decoded = decodeURIComponent(segment);
  } catch {
    throw new HttpError(400, "Malformed path", "Sabre\\DAV\\Exception\\BadRequest");
  }
  if (decoded.includes("/") || decoded.includes("\0")) throw new HttpError(400, "Invalid path", "Sabre\\DAV\\Exception\\BadRequest");
  // Every path is kept in composed form: lib/private/Files/Filesystem.php (normalizePath, through
  // OC_Util::normalizeUnicode), so "café" sent decomposed names the file "café" sent composed.
  return decoded.normalize("NFC");
}

/**
 * @param {string} pathname raw, as received
 * @param {{ literal?: boolean }} [options] literal: segments taken as written, never percent-decoded
 * @returns {Location | null}
 */
export function parseDavPath(pathname, options = {}) {
  if (!pathname.startsWith(`${DAV_ROOT}/`)) return null;
  const raw = pathname.slice(DAV_ROOT.length + 1).split("/").filter((s) => s !== "");
  const segments = options.literal ? raw : raw.map(decodeSegment);
  const [first, second, third, ...rest] = segments;
  if (first === "files" && second !== undefined) return { space: "files", userId: second, segments: [third, ...rest].filter((s) => s !== undefined) };
  if (first === "uploads" && second !== undefined) return { space: "uploads", userId: second, segments: [third, ...rest].filter((s) => s !== undefined) };
  if (first === "trashbin" && second !== undefined && (third === "trash" || third === "restore")) {
    return { space: third, userId: second, segments: rest };
  }
  return null;
}

/** @param {User} user @param {Space} space */
function rootOf(user, space) {
  if (space === "files") return user.files;
  if (space === "uploads") return user.uploads;
  return user.trash;
}

/** @param {string} userId @param {Space} space */
function baseHref(userId, space) {
  const user = encodeURIComponent(userId);
  if (space === "files") return `${DAV_ROOT}/files/${user}`;
  if (space === "uploads") return `${DAV_ROOT}/uploads/${user}`;
  return `${DAV_ROOT}/trashbin/${user}/${space}`;
}

/** @param {string} userId @param {Space} space @param {Node} node */
function hrefOf(userId, space, node) {
  const segments = segmentsOf(node).map(encodeURIComponent);
  const path = `${baseHref(userId, space)}/${segments.join("/")}`;
  return node.kind === "folder" && segments.length > 0 ? `${path}/` : path;
}

/**
 * Refuses names the real server refuses. In the user's files that is
 * lib/private/Files/FilenameValidator.php (validateFilename) with its defaults: more than 250
 * bytes (the file cache's column), control characters, the name ".htaccess" and the endings
 * ".part" (its own, always) and ".filepart", letter case aside; Sabre answers each with 400.
 * @param {string} name @param {boolean} files
 */
function checkName(name, files) {
  const invalid = (/** @type {string} */ why) => new HttpError(400, why, "OCA\\DAV\\Connector\\Sabre\\Exception\\InvalidPath");
  if (name === "" || name === "." || name === ".." || name.length > 255 || /[\\\0]/.test(name)) throw invalid(`Invalid name: ${name}`);
  if (!files) return;
  const lower = name.toLowerCase();
  if (Buffer.byteLength(name, "utf8") > 250) throw invalid("Filename is too long");
  // eslint-disable-next-line no-control-regex
  if (/[\x00-\x1f]/.test(name)) throw invalid("Filename contains at least one invalid character");
  if (lower === ".htaccess") throw invalid(`"${name}" is a forbidden file or folder name.`);
  const ending = [".filepart", ".part"].find((end) => lower.endsWith(end));
  if (ending) throw invalid(`"${ending}" is a forbidden file type.`);
}

/** @param {Context} ctx @param {Location} loc */
function ownSpace(ctx, loc) {
  if (loc.userId !== ctx.user.id) throw new HttpError(403, "Access to another user's space", "Sabre\\DAV\\Exception\\Forbidden");
  return rootOf(ctx.user, loc.space);
}

/** @param {Context} ctx @param {Location} loc @returns {Node} */
function existing(ctx, loc) {
  const node = ctx.store.find(ownSpace(ctx, loc), loc.segments);
  if (!node) throw new HttpError(404, `File with name ${loc.segments.join("/")} could not be located`, "Sabre\\DAV\\Exception\\NotFound");
  return node;
}

/** @param {Context} ctx @param {Location} loc @returns {{ parent: Node, name: string, node: Node | undefined }} */
function slot(ctx, loc) {
  const root = ownSpace(ctx, loc);
  if (loc.segments.length === 0) throw new HttpError(403, "The root cannot be replaced", "Sabre\\DAV\\Exception\\Forbidden");
  const name = /** @type {string} */ (loc.segments[loc.segments.length - 1]);
  checkName(name, loc.space === "files");
  const parent = ctx.store.find(root, loc.segments.slice(0, -1));
  if (!parent || parent.kind !== "folder") throw new HttpError(409, "Parent folder missing", "Sabre\\DAV\\Exception\\Conflict");
  const node = parent.children?.get(name);
  checkUnlocked(ctx, node ?? parent, loc.segments);
  return { parent, name, node };
}

/**
 * A write at or below a node that another request holds locked: lib/private/Lock/*LockingProvider.php
 * throws LockedException, which apps/dav/lib/Connector/Sabre/File.php (and Node.php) turn into
 * Exception/FileLocked.php, answered 423 with the path in the message.
 * @param {Context} ctx @param {Node} node @param {string[]} segments
 */
function checkUnlocked(ctx, node, segments) {
  if (ctx.store.locked.size === 0) return;
  for (let at = /** @type {Node | null} */ (node); at; at = at.parent) {
    if (ctx.store.locked.has(at)) {
      throw new HttpError(423, `"files/${segments.join("/")}" is locked, existing lock on file: exclusive`, "OCA\\DAV\\Connector\\Sabre\\Exception\\FileLocked");
    }
  }
}

// --- Properties ---

/** @param {PropName} prop */
function qname(prop) {
  const prefix = PREFIXES.get(prop.ns);
  return prefix ? { open: `${prefix}:${prop.local}`, decl: "" } : { open: `x1:${prop.local}`, decl: ` xmlns:x1="${escapeXml(prop.ns)}"` };
}

/**
 * The deletion time (seconds) of a node in the trash, or of one inside a deleted folder: the server
 * reads it from the name of the trash's entry (".d<seconds>") and gives it to each node under it as
 * its modification time too, whatever the file's own was. Null outside the trash.
 * @param {Node} node
 */
function deletionOf(node) {
  for (let n = /** @type {Node | null} */ (node); n !== null; n = n.parent) if (n.trash) return n.trash.deletedAt;
  return null;
}

/**
 * The XML content of one property, or undefined when the node has none.
 * @param {Context} ctx @param {Node} node @param {PropName} prop
 */
function propValue(ctx, node, prop) {
  const { user, store } = ctx;
  if (prop.ns === NS_DAV) {
    switch (prop.local) {
      case "getcontenttype": return node.kind === "file" ? escapeXml(node.mime) : undefined;
      case "getcontentlength": return node.kind === "file" ? String(node.size) : undefined;
      case "getlastmodified": {
        const deleted = deletionOf(node);
        return new Date(deleted === null ? node.mtime : deleted * 1000).toUTCString();
      }
      case "resourcetype": return node.kind === "folder" ? "<d:collection/>" : "";
      case "getetag": return `&quot;${node.etag}&quot;`;
      case "displayname": return escapeXml(node.trash?.filename ?? node.name);
      default: return undefined;
    }
  }
  if (prop.ns === NS_OC) {
    switch (prop.local) {
      case "fileid": return String(node.id);
      case "id": return `${String(node.id).padStart(8, "0")}ocnorvel`;
      case "permissions": return `${node.sharedWithMe ? "S" : ""}${node.kind === "folder" ? "RGDNVCK" : "RGDNVW"}`;
      case "favorite": return node.favorite ? "1" : "0";
      case "size": return String(treeSize(node));
      case "owner-id": return escapeXml(user.id);
      case "owner-display-name": return escapeXml(user.displayName);
      case "share-types": return store.shareTypesOf(node).map((t) => `<oc:share-type>${t}</oc:share-type>`).join("");
      default: return undefined;
    }
  }
  if (prop.ns === NS_NC) {
    switch (prop.local) {
      case "has-preview": return node.kind === "file" && hasPreview(node.mime) ? "true" : "false";
      case "creation_time": return String(Math.floor(node.ctime / 1000));
      case "trashbin-filename": return node.trash ? escapeXml(node.trash.filename) : undefined;
      case "trashbin-original-location": return node.trash ? escapeXml(node.trash.location) : undefined;
      case "trashbin-deletion-time": {
        const deleted = deletionOf(node);
        return deleted === null ? undefined : String(deleted);
      }
      default: return undefined;
    }
  }
  return undefined;
}

/** @param {Context} ctx @param {string} href @param {Node} node @param {readonly PropName[]} props */
function responseOf(ctx, href, node, props) {
  let found = "";
  let missing = "";
  for (const prop of props) {
    const { open, decl } = qname(prop);
    const value = propValue(ctx, node, prop);
    if (value === undefined) missing += `<${open}${decl}/>`;
    else found += value === "" ? `<${open}${decl}/>` : `<${open}${decl}>${value}</${open}>`;
  }
  let xml = `<d:response><d:href>${escapeXml(href)}</d:href>`;
  if (found !== "" || missing === "") xml += `<d:propstat><d:prop>${found}</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>`;
  if (missing !== "") xml += `<d:propstat><d:prop>${missing}</d:prop><d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>`;
  return `${xml}</d:response>`;
}

/** @param {Context} ctx @param {string} userId @param {Space} space @param {Iterable<Node>} nodes @param {readonly PropName[]} props */
function sendMultistatus(ctx, userId, space, nodes, props) {
  const parts = [MULTISTATUS_OPEN];
  for (const node of nodes) parts.push(responseOf(ctx, hrefOf(userId, space, node), node, props));
  parts.push("</d:multistatus>");
  send(ctx.res, 207, parts.join(""), { "Content-Type": XML_TYPE });
}

/** @param {XmlElement | undefined} prop @returns {PropName[]} */
function propNames(prop) {
  return (prop?.children ?? []).map((p) => ({ ns: p.ns, local: p.local }));
}

/** @param {Context} ctx */
function bodyText(ctx) {
  return Buffer.concat(ctx.body).toString("utf8");
}

/** @param {string} text */
function parseBody(text) {
  try {
    return parseXml(text);
  } catch (cause) {
    throw new HttpError(400, `XML body could not be read: ${/** @type {Error} */ (cause).message}`, "Sabre\\DAV\\Exception\\BadRequest");
  }
}

// --- Methods ---

/** @param {Context} ctx @param {Location} loc */
function propfind(ctx, loc) {
  const text = bodyText(ctx);
  const node = existing(ctx, loc);
  let props = ALLPROP;
  if (text.trim() !== "") {
    const root = parseBody(text);
    if (root.local !== "propfind") throw new HttpError(400, "Expected a propfind element", "Sabre\\DAV\\Exception\\BadRequest");
    const asked = child(root, "prop");
    if (asked) props = propNames(asked);
  }
  const depth = (header(ctx.req, "Depth") ?? "1").toLowerCase();
  /** @type {Node[]} */
  let nodes = [node];
  if (node.children && depth === "1") nodes = [node, ...node.children.values()];
  else if (node.children && depth === "infinity") nodes = [...walk(node)];
  sendMultistatus(ctx, loc.userId, loc.space, nodes, props);
}

/** @param {Context} ctx @param {Node} node */
function entityHeaders(ctx, node) {
  return { ETag: `"${node.etag}"`, "OC-ETag": `"${node.etag}"`, "OC-FileId": `${String(node.id).padStart(8, "0")}ocnorvel` };
}

/** Conditions of RFC 7232 on the current state of the target. @param {Context} ctx @param {Node | undefined} node */
function checkConditions(ctx, node) {
  const ifNoneMatch = header(ctx.req, "If-None-Match");
  if (ifNoneMatch !== undefined && node) {
    const tags = ifNoneMatch.split(",").map((t) => t.trim());
    if (tags.includes("*") || tags.includes(`"${node.etag}"`)) throw new HttpError(412, "An If-None-Match header was specified, but the ETag matched (or * was specified)", "Sabre\\DAV\\Exception\\PreconditionFailed");
  }
  const ifMatch = header(ctx.req, "If-Match");
  if (ifMatch !== undefined) {
    const tags = ifMatch.split(",").map((t) => t.trim());
    if (!node || !(tags.includes("*") || tags.includes(`"${node.etag}"`))) throw new HttpError(412, "An If-Match header was specified, but none of the specified ETags matched", "Sabre\\DAV\\Exception\\PreconditionFailed");
  }
}

/** @param {Context} ctx @param {number} added @param {number} [replaced] */
function checkQuota(ctx, added, replaced = 0) {
  if (added - replaced > ctx.store.free(ctx.user)) throw new HttpError(507, "Insufficient space", "Sabre\\DAV\\Exception\\InsufficientStorage");
}

/**
 * The modification time a client sends along (seconds), as apps/dav/lib/Connector/Sabre/MtimeSanitizer.php
 * reads it: a decimal number of seconds past the first day after 1970; anything else is refused.
 * @param {Context} ctx @returns {number | undefined} milliseconds
 */
function sentMtime(ctx) {
  const value = header(ctx.req, "X-OC-Mtime");
  if (value === undefined) return undefined;
  if (!/^\s*\d+(\.\d*)?\s*$/.test(value)) throw new HttpError(400, "X-OC-MTime header must be an integer (unix timestamp).", "Sabre\\DAV\\Exception\\BadRequest");
  const seconds = Math.trunc(Number(value));
  if (seconds <= 24 * 60 * 60) throw new HttpError(400, "X-OC-MTime header must be a valid positive integer", "Sabre\\DAV\\Exception\\BadRequest");
  return seconds * 1000;
}

/** @param {Context} ctx @param {Node} node @param {number | undefined} mtime */
function keepMtime(ctx, node, mtime) {
  if (mtime === undefined) return {};
  node.mtime = mtime;
  return { "X-OC-MTime": "accepted" };
}

/** The Destination header as a location, or undefined when absent or unreadable. @param {Context} ctx */
function destinationOf(ctx) {
  const value = header(ctx.req, "Destination");
  if (!value) return undefined;
  try {
    return parseDavPath(new URL(value, ctx.url).pathname) ?? undefined;
  } catch {
    return undefined;
  }
}

/** @param {Context} ctx @param {Location} loc */
function put(ctx, loc) {
  if (loc.space === "trash" || loc.space === "restore") throw new HttpError(403, "The trash cannot be written", "Sabre\\DAV\\Exception\\Forbidden");
  const target = slot(ctx, loc);
  if (target.node?.kind === "folder") throw new HttpError(409, "A folder has this name", "Sabre\\DAV\\Exception\\Conflict");
  checkConditions(ctx, target.node);
  if (loc.space === "uploads" && loc.segments.length === 2 && target.parent.chunking && destinationOf(ctx)) return putPart(ctx, target);
  const mtime = loc.space === "files" ? sentMtime(ctx) : undefined;
  const chunks = ctx.body;
  const size = chunks.reduce((sum, c) => sum + c.length, 0);
  const declared = header(ctx.req, "Content-Length");
  if (declared !== undefined && Number(declared) !== size) throw new HttpError(400, "Expected filesize does not match", "Sabre\\DAV\\Exception\\BadRequest");
  if (loc.space === "files") checkQuota(ctx, size, target.node?.size ?? 0);
  const { store } = ctx;
  const node = target.node ?? store.newNode(target.name, "file");
  node.chunks = chunks;
  node.size = size;
  node.mime = mimeOf(node.name);
  if (target.node) store.touch(node);
  else store.attach(target.parent, node);
  // apps/dav/lib/Connector/Sabre/File.php: the file keeps the time its client gives.
  const accepted = keepMtime(ctx, node, mtime);
  send(ctx.res, target.node ? 204 : 201, null, { ...entityHeaders(ctx, node), ...accepted });
}

const MIN_PART = 5 * 1024 * 1024;
const MAX_PARTS = 10_000;

/**
 * A chunk of the newer scheme (apps/dav/lib/Upload/ChunkingV2Plugin.php beforePut): numbered 1 to
 * 10,000 and written as a part of the target's own upload; the collection lists it by its bare
 * number (apps/dav/lib/Upload/PartFile.php).
 * @param {Context} ctx @param {ReturnType<typeof slot>} target
 */
function putPart(ctx, target) {
  const number = /^\d+$/.test(target.name) ? Number(target.name) : Number.NaN;
  if (!(number >= 1 && number <= MAX_PARTS)) {
    throw new HttpError(400, "Invalid chunk name, must be numeric between 1 and 10000", "Sabre\\DAV\\Exception\\BadRequest");
  }
  const { store } = ctx;
  const name = String(number);
  const existing = target.parent.children?.get(name);
  if (existing) store.detach(existing);
  const part = store.newNode(name, "file");
  part.part = true;
  part.chunks = ctx.body;
  part.size = ctx.body.reduce((sum, c) => sum + c.length, 0);
  store.attach(target.parent, part);
  send(ctx.res, 201, null, entityHeaders(ctx, part));
}

/** @param {Context} ctx @param {Location} loc */
function get(ctx, loc) {
  const node = existing(ctx, loc);
  if (node.kind === "folder") throw new HttpError(501, "GET of a folder is not supported", "Sabre\\DAV\\Exception\\NotImplemented");
  send(ctx.res, 200, node.chunks, {
    "Content-Type": node.mime,
    "Last-Modified": new Date(node.mtime).toUTCString(),
    ...entityHeaders(ctx, node),
  });
}

/** @param {Context} ctx @param {Location} loc */
function mkcol(ctx, loc) {
  if (ctx.body.some((part) => part.length > 0)) throw new HttpError(415, "MKCOL with a body is not supported", "Sabre\\DAV\\Exception\\UnsupportedMediaType");
  if (loc.space === "trash" || loc.space === "restore") throw new HttpError(403, "The trash cannot be written", "Sabre\\DAV\\Exception\\Forbidden");
  if (loc.segments.length === 0) throw new HttpError(405, "The resource you tried to create already exists", "Sabre\\DAV\\Exception\\MethodNotAllowed");
  const target = slot(ctx, loc);
  if (target.node) throw new HttpError(405, "The resource you tried to create already exists", "Sabre\\DAV\\Exception\\MethodNotAllowed");
  const folder = ctx.store.newNode(target.name, "folder");
  // apps/dav/lib/Upload/ChunkingV2Plugin.php afterMkcol: an upload collection made with a
  // Destination inside the user's files starts the newer scheme; without one, the older
  // (apps/dav/lib/Upload/ChunkingPlugin.php) joins the chunks by copying them at the end. Its
  // checkPrerequisites also skips the newer scheme without a distributed cache
  // ("memcache.distributed", Redis or Memcached) and without a storage that writes in parts
  // (IChunkedFileWrite: only an object store with multipart uploads, as primary storage): the
  // common case of a self-hosted server on its own disk, Destination or not.
  const { distributedCache, objectStorage } = ctx.store.settings;
  const to = loc.space === "uploads" && loc.segments.length === 1 && distributedCache && objectStorage ? destinationOf(ctx) : undefined;
  if (to && to.space === "files" && to.userId === ctx.user.id) folder.chunking = { destination: `/${to.segments.join("/")}` };
  ctx.store.attach(target.parent, folder);
  send(ctx.res, 201, null, entityHeaders(ctx, folder));
}

/** Deletion on the files space moves to the trash. @param {Context} ctx @param {User} user @param {Node} node */
export function moveToTrash(ctx, user, node) {
  const { store } = ctx;
  const location = segmentsOf(node).join("/");
  store.detach(node);
  const deletedAt = Math.floor(Date.now() / 1000);
  let stamp = deletedAt;
  while (user.trash.children?.has(`${node.name}.d${stamp}`)) stamp += 1;
  node.trash = { filename: node.name, location, deletedAt };
  node.name = `${node.name}.d${stamp}`;
  store.attach(user.trash, node);
  for (const share of [...store.shares.values()]) {
    if ([...walk(node)].some((n) => n.id === share.nodeId)) store.shares.delete(share.id);
  }
}

/** @param {Context} ctx @param {Location} loc */
function remove(ctx, loc) {
  const node = existing(ctx, loc);
  checkConditions(ctx, node);
  if (loc.space === "restore") throw new HttpError(403, "Nothing to delete here", "Sabre\\DAV\\Exception\\Forbidden");
  if (loc.segments.length === 0) {
    if (loc.space !== "trash") throw new HttpError(403, "The root cannot be deleted", "Sabre\\DAV\\Exception\\Forbidden");
    node.children?.clear();
  } else if (loc.space === "files") {
    moveToTrash(ctx, ctx.user, node);
  } else {
    ctx.store.detach(node);
  }
  send(ctx.res, 204);
}

/** @param {Context} ctx @returns {{ loc: Location, overwrite: boolean }} */
function destination(ctx) {
  const value = header(ctx.req, "Destination");
  if (!value) throw new HttpError(400, "The destination header was not supplied", "Sabre\\DAV\\Exception\\BadRequest");
  let pathname;
  try {
    pathname = new URL(value, ctx.url).pathname;
  } catch {
    throw new HttpError(400, "The destination header is not an address", "Sabre\\DAV\\Exception\\BadRequest");
  }
  const loc = parseDavPath(pathname);
  if (!loc) throw new HttpError(502, "The destination is outside this server's spaces", "Sabre\\DAV\\Exception\\BadGateway");
  const overwrite = (header(ctx.req, "Overwrite") ?? "T").toUpperCase() !== "F";
  return { loc, overwrite };
}

/** @param {Context} ctx @param {ReturnType<typeof slot>} target @param {boolean} overwrite */
function clearTarget(ctx, target, overwrite) {
  if (!target.node) return false;
  if (!overwrite) throw new HttpError(412, "The destination node already exists, and the overwrite header is set to false", "Sabre\\DAV\\Exception\\PreconditionFailed");
  ctx.store.detach(target.node);
  return true;
}

/** @param {Context} ctx @param {Location} loc @param {"MOVE" | "COPY"} method */
function transfer(ctx, loc, method) {
  const { loc: to, overwrite } = destination(ctx);
  if (method === "MOVE" && loc.space === "uploads" && loc.segments.length === 2 && loc.segments[1] === ".file" && to.space === "files") {
    return assemble(ctx, loc, to, overwrite);
  }
  if (method === "MOVE" && loc.space === "trash" && to.space === "restore") return restore(ctx, loc);
  if (loc.space !== "files" || to.space !== "files") throw new HttpError(403, `${method} between these spaces is not allowed`, "Sabre\\DAV\\Exception\\Forbidden");
  const node = existing(ctx, loc);
  if (loc.segments.length === 0) throw new HttpError(403, "The root cannot be moved", "Sabre\\DAV\\Exception\\Forbidden");
  const target = slot(ctx, to);
  if (target.node === node) throw new HttpError(403, "Source and destination are the same", "Sabre\\DAV\\Exception\\Forbidden");
  // 403 as Apache's mod_dav answers (a recursion the server refuses), not 409.
  if (isInside(target.parent, node)) throw new HttpError(403, "A folder cannot be moved into itself", "Sabre\\DAV\\Exception\\Forbidden");
  const { store } = ctx;
  if (method === "COPY") checkQuota(ctx, treeSize(node), target.node ? treeSize(target.node) : 0);
  const replaced = clearTarget(ctx, target, overwrite);
  const moved = method === "MOVE" ? node : store.deepCopy(node);
  if (method === "MOVE") store.detach(node);
  moved.name = target.name;
  if (moved.kind === "file") moved.mime = mimeOf(moved.name);
  store.attach(target.parent, moved);
  send(ctx.res, replaced ? 204 : 201, null, entityHeaders(ctx, moved));
}

/**
 * Joins an upload's chunks into the target. The newer scheme joins its parts in the order of their
 * numbers, all but the last at least 5 MiB (the object store's rule), and puts the result at the
 * MOVE's own Destination (ChunkingV2Plugin.php beforeMove); the older one joins the chunk files in
 * the order of their names (ChunkingPlugin.php, apps/dav/lib/Upload/AssemblyStream.php).
 * Both keep the time the client sends along.
 * @param {Context} ctx @param {Location} loc @param {Location} to @param {boolean} overwrite
 */
function assemble(ctx, loc, to, overwrite) {
  const { store } = ctx;
  const collection = existing(ctx, { ...loc, segments: loc.segments.slice(0, 1) });
  const scheme = collection.chunking ? "v2" : "v1";
  const files = [...(collection.children?.values() ?? [])].filter((n) => n.kind === "file" && n.part === (scheme === "v2"));
  const chunks =
    scheme === "v2"
      ? files.sort((a, b) => Number(a.name) - Number(b.name))
      : files.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  if (scheme === "v2" && chunks.slice(0, -1).some((c) => c.size < MIN_PART)) {
    throw new HttpError(400, "Your proposed upload is smaller than the minimum allowed size", "Sabre\\DAV\\Exception\\BadRequest");
  }
  const size = chunks.reduce((sum, c) => sum + c.size, 0);
  const declared = header(ctx.req, "OC-Total-Length");
  if (declared !== undefined && Number(declared) !== size) {
    throw new HttpError(400, `Chunks on server do not sum up to ${declared} but to ${size} bytes`, "Sabre\\DAV\\Exception\\BadRequest");
  }
  const target = slot(ctx, to);
  if (target.node?.kind === "folder") throw new HttpError(409, "A folder has this name", "Sabre\\DAV\\Exception\\Conflict");
  if (target.node && !overwrite) throw new HttpError(412, "The destination node already exists, and the overwrite header is set to false", "Sabre\\DAV\\Exception\\PreconditionFailed");
  const mtime = sentMtime(ctx);
  checkQuota(ctx, size, target.node?.size ?? 0);
  const node = target.node ?? store.newNode(target.name, "file");
  node.chunks = chunks.flatMap((c) => c.chunks);
  node.size = size;
  node.mime = mimeOf(node.name);
  if (target.node) store.touch(node);
  else store.attach(target.parent, node);
  const accepted = keepMtime(ctx, node, mtime);
  store.detach(collection);
  store.assemblies.push({ user: ctx.user.id, target: `/${segmentsOf(node).join("/")}`, scheme });
  send(ctx.res, target.node ? 204 : 201, null, { ...entityHeaders(ctx, node), ...accepted });
}

/** Puts a trashed node back at its former place (or at the root when that folder is gone). */
/** @param {Context} ctx @param {Location} loc */
function restore(ctx, loc) {
  const { store, user } = ctx;
  if (loc.segments.length !== 1) throw new HttpError(403, "Only a trash entry can be restored", "Sabre\\DAV\\Exception\\Forbidden");
  const node = existing(ctx, loc);
  const info = /** @type {NonNullable<Node["trash"]>} */ (node.trash);
  const folder = store.find(user.files, info.location.split("/").slice(0, -1));
  const parent = folder && folder.kind === "folder" ? folder : user.files;
  let name = info.filename;
  for (let rank = 1; parent.children?.has(name); rank += 1) {
    const dot = info.filename.lastIndexOf(".");
    const [base, ext] = dot > 0 ? [info.filename.slice(0, dot), info.filename.slice(dot)] : [info.filename, ""];
    name = `${base} (restored${rank > 1 ? ` ${rank}` : ""})${ext}`;
  }
  store.detach(node);
  node.name = name;
  node.trash = null;
  store.attach(parent, node);
  send(ctx.res, 201);
}

/** @param {Context} ctx @param {Location} loc */
function proppatch(ctx, loc) {
  const root = parseBody(bodyText(ctx));
  const node = existing(ctx, loc);
  if (root.local !== "propertyupdate") throw new HttpError(400, "Expected a propertyupdate element", "Sabre\\DAV\\Exception\\BadRequest");
  /** @type {{ prop: PropName, status: number }[]} */
  const results = [];
  for (const action of root.children) {
    for (const prop of child(action, "prop")?.children ?? []) {
      const name = { ns: prop.ns, local: prop.local };
      if (prop.ns === NS_OC && prop.local === "favorite") {
        node.favorite = action.local === "set" && ["1", "true"].includes(prop.text.trim().toLowerCase());
        results.push({ prop: name, status: 200 });
      } else {
        results.push({ prop: name, status: 403 });
      }
    }
  }
  const byStatus = new Map();
  for (const { prop, status } of results) {
    const { open, decl } = qname(prop);
    byStatus.set(status, (byStatus.get(status) ?? "") + `<${open}${decl}/>`);
  }
  let xml = `${MULTISTATUS_OPEN}<d:response><d:href>${escapeXml(hrefOf(loc.userId, loc.space, node))}</d:href>`;
  for (const [status, props] of byStatus) {
    xml += `<d:propstat><d:prop>${props}</d:prop><d:status>HTTP/1.1 ${status} ${status === 200 ? "OK" : "Forbidden"}</d:status></d:propstat>`;
  }
  send(ctx.res, 207, `${xml}</d:response></d:multistatus>`, { "Content-Type": XML_TYPE });
}

/** @param {Context} ctx @param {Location} loc */
function report(ctx, loc) {
  const root = parseBody(bodyText(ctx));
  const node = existing(ctx, loc);
  if (root.local !== "filter-files" || root.ns !== NS_OC) throw new HttpError(415, `Report ${root.local} is not supported`, "Sabre\\DAV\\Exception\\ReportNotSupported");
  const rules = child(root, "filter-rules");
  const favoritesOnly = child(rules, "favorite")?.text.trim() === "1";
  const hits = [...walk(node)].filter((n) => n !== node && (!favoritesOnly || n.favorite));
  sendMultistatus(ctx, loc.userId, loc.space, hits, propNames(child(root, "prop")));
}

// --- SEARCH ---

/**
 * How the database compares names. lib/private/Files/Cache/SearchBuilder.php turns `d:like` into
 * an iLike, which lib/private/DB/QueryBuilder/ExpressionBuilder/PgSqlExpressionBuilder.php writes
 * as ILIKE: case ignored, accents kept as written (SqliteExpressionBuilder.php's LOWER() … LIKE
 * does the same). MySqlExpressionBuilder.php compares under the column's collation, which ignores
 * accents as well.
 * @typedef {(text: string) => string} Fold
 */
/** @type {Record<"postgresql" | "mysql", Fold>} */
const FOLDS = {
  postgresql: (text) => text.toLowerCase(),
  mysql: (text) => text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase(),
};

/** @param {string} pattern "%" is the only wildcard @param {Fold} fold */
function likeRegex(pattern, fold) {
  const source = fold(pattern).split("%").map((p) => p.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join(".*");
  return new RegExp(`^${source}$`, "s");
}

/** @param {Node} node @param {PropName | undefined} prop @returns {string | number | undefined} */
function searchValue(node, prop) {
  switch (prop?.local) {
    case "displayname": return node.name;
    case "getcontenttype": return node.mime;
    case "getlastmodified": return node.mtime;
    case "getcontentlength": return node.size;
    case "size": return treeSize(node);
    case "fileid": return node.id;
    case "favorite": return node.favorite ? 1 : 0;
    default: return undefined;
  }
}

/** @param {XmlElement} clause */
function clauseProp(clause) {
  const prop = child(clause, "prop")?.children[0];
  return prop ? { ns: prop.ns, local: prop.local } : undefined;
}

/** @param {PropName | undefined} prop @param {string} literal */
function literalValue(prop, literal) {
  if (prop?.local === "getlastmodified") return /^\d+$/.test(literal) ? Number(literal) * 1000 : Date.parse(literal);
  if (prop?.local === "favorite") return ["1", "true"].includes(literal.toLowerCase()) ? 1 : 0;
  return /^-?\d+$/.test(literal) && prop?.local !== "displayname" && prop?.local !== "getcontenttype" ? Number(literal) : literal;
}

/** @param {XmlElement} clause @param {Fold} fold @returns {(node: Node) => boolean} */
function compileWhere(clause, fold) {
  const parts = ["where", "and", "or", "not"].includes(clause.local) ? clause.children.map((part) => compileWhere(part, fold)) : [];
  const literal = child(clause, "literal")?.text ?? "";
  const prop = clauseProp(clause);
  switch (clause.local) {
    case "where":
    case "and": return (node) => parts.every((p) => p(node));
    case "or": return (node) => parts.some((p) => p(node));
    case "not": return (node) => !(parts[0]?.(node) ?? false);
    case "is-collection": return (node) => node.kind === "folder";
    case "like": {
      const regex = likeRegex(literal, fold);
      return (node) => {
        const value = searchValue(node, prop);
        return value !== undefined && regex.test(fold(String(value)));
      };
    }
    case "eq":
    case "gt":
    case "gte":
    case "lt":
    case "lte": {
      const expected = literalValue(prop, literal);
      return (node) => {
        const value = searchValue(node, prop);
        if (value === undefined) return false;
        if (clause.local === "eq") return typeof value === "string" ? fold(value) === fold(String(expected)) : value === expected;
        const order = value < expected ? -1 : value > expected ? 1 : 0;
        return { gt: order > 0, gte: order >= 0, lt: order < 0, lte: order <= 0 }[clause.local];
      };
    }
    default: throw new HttpError(400, `Search operator ${clause.local} is not supported`, "Sabre\\DAV\\Exception\\BadRequest");
  }
}

/** @param {XmlElement | undefined} orderby @returns {((a: Node, b: Node) => number) | undefined} */
function compileOrder(orderby) {
  const orders = childrenNamed(orderby, "order").map((order) => ({
    prop: clauseProp(order),
    sign: child(order, "descending") ? -1 : 1,
  }));
  if (orders.length === 0) return undefined;
  return (a, b) => {
    for (const { prop, sign } of orders) {
      const x = searchValue(a, prop);
      const y = searchValue(b, prop);
      if (x === y || x === undefined || y === undefined) continue;
      const order = typeof x === "string" && typeof y === "string" ? x.localeCompare(y) : x < y ? -1 : 1;
      if (order !== 0) return sign * order;
    }
    return 0;
  };
}

/** @param {Context} ctx */
function searchRequest(ctx) {
  const root = parseBody(bodyText(ctx));
  const basic = child(root, "basicsearch");
  if (root.local !== "searchrequest" || !basic) throw new HttpError(400, "Expected a basicsearch", "Sabre\\DAV\\Exception\\BadRequest");
  const scopeHref = child(child(child(basic, "from"), "scope"), "href")?.text.trim() ?? "";
  // The search library's lib/DAV/PathHelper.php decodes a scope only when it is an absolute
  // address; a relative one is a path below the DAV root, looked up exactly as written, so an
  // encoded one ("anne%40x.fr", "Ann%C3%A9e%202026") names nothing.
  const absolute = scopeHref.includes("://");
  let scopePath;
  try {
    scopePath = absolute ? new URL(scopeHref).pathname : `${DAV_ROOT}/${scopeHref.replace(/^\/+/, "")}`;
  } catch {
    throw new HttpError(400, "Invalid search scope", "Sabre\\DAV\\Exception\\BadRequest");
  }
  const loc = parseDavPath(scopePath, { literal: !absolute });
  // apps/dav/lib/Files/FileSearchBackend.php takes only a folder of the signed-in user's files.
  const scope = loc?.space === "files" && loc.userId === ctx.user.id ? ctx.store.find(ctx.user.files, loc.segments) : undefined;
  if (!loc || scope?.kind !== "folder") throw new HttpError(404, `Scope ${scopeHref} could not be located`, "Sabre\\DAV\\Exception\\NotFound");
  const where = child(basic, "where");
  // apps/dav/lib/Files/FileSearchBackend.php (OPERATOR_LIMIT): at most 100 comparisons a query.
  const comparisons = (/** @type {XmlElement} */ clause) =>
    ["where", "and", "or", "not"].includes(clause.local) ? clause.children.reduce((sum, part) => sum + comparisons(part), 0) : 1;
  const count = where ? comparisons(where) : 0;
  if (count > 100) {
    throw new HttpError(400, `Invalid search query, maximum operator limit of 100 exceeded, got ${count} operators`, "Sabre\\DAV\\Exception\\BadRequest");
  }
  const matches = where ? compileWhere(where, FOLDS[ctx.store.settings.database]) : () => true;
  let hits = [...walk(scope)].filter((n) => n !== scope && matches(n));
  const order = compileOrder(child(basic, "orderby"));
  if (order) hits.sort(order);
  // SearchDAV's XML/Limit.php reads `d:nresults` and its own `firstresult`; FileSearchBackend.php
  // (transformQuery) asks the database for that many from that rank, 100 when no number is given.
  const limits = child(basic, "limit");
  const wanted = Number.parseInt(child(limits, "nresults")?.text.trim() ?? "", 10);
  const first = limits?.children.find((c) => c.local === "firstresult" && c.ns === SEARCHDAV_NS);
  const offset = Math.max(0, Number.parseInt(first?.text.trim() ?? "", 10) || 0);
  hits = hits.slice(offset, offset + (Number.isFinite(wanted) && wanted > 0 ? wanted : 100));
  sendMultistatus(ctx, loc.userId, "files", hits, propNames(child(child(basic, "select"), "prop")));
}

/**
 * Answers one request under the DAV root.
 * @param {Context} ctx
 */
export function handleDav(ctx) {
  const method = ctx.req.method ?? "GET";
  const pathname = ctx.url.pathname;
  if (method === "SEARCH" && (pathname === DAV_ROOT || pathname === `${DAV_ROOT}/`)) return searchRequest(ctx);
  const principal = principalIdOf(pathname);
  if (principal !== undefined && method === "PROPFIND") {
    const user = ctx.store.users.get(principal);
    if (!user) throw new HttpError(404, `Principal with name ${principal} could not be found`, "Sabre\\DAV\\Exception\\NotFound");
    return send(ctx.res, 207, principalMultistatus(user, bodyText(ctx)), { "Content-Type": XML_TYPE });
  }
  const loc = parseDavPath(pathname);
  if (!loc) throw new HttpError(404, "No such DAV space", "Sabre\\DAV\\Exception\\NotFound");
  switch (method) {
    case "PROPFIND": return propfind(ctx, loc);
    case "PROPPATCH": return proppatch(ctx, loc);
    case "REPORT": return report(ctx, loc);
    case "PUT": return put(ctx, loc);
    case "GET":
    case "HEAD": return get(ctx, loc);
    case "MKCOL": return mkcol(ctx, loc);
    case "DELETE": return remove(ctx, loc);
    case "MOVE":
    case "COPY": return transfer(ctx, loc, method);
    case "OPTIONS":
      return send(ctx.res, 200, null, { DAV: "1, 3, extended-mkcol", Allow: "OPTIONS, GET, HEAD, DELETE, PROPFIND, PUT, PROPPATCH, COPY, MOVE, REPORT, MKCOL, SEARCH" });
    default: throw new HttpError(405, `Method ${method} is not allowed here`, "Sabre\\DAV\\Exception\\MethodNotAllowed");
  }
}
