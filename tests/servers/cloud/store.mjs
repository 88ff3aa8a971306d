// @ts-check
// The test cloud server's data, in memory: per user a file tree, a trash, an upload area and the
// shares. Entity tags and modification times climb to the root on every change, as the real
// server propagates them, so a client can tell that a folder changed.
import { createHash, randomBytes } from "node:crypto";

/**
 * @typedef {object} Node
 * @property {number} id
 * @property {string} name
 * @property {"file" | "folder"} kind
 * @property {string} etag
 * @property {number} mtime milliseconds
 * @property {number} ctime milliseconds
 * @property {string} mime
 * @property {Buffer[]} chunks a file's bytes, never joined
 * @property {number} size a file's size
 * @property {Map<string, Node> | null} children a folder's entries
 * @property {Node | null} parent
 * @property {boolean} favorite
 * @property {boolean} sharedWithMe
 * @property {{ filename: string, location: string, deletedAt: number } | null} trash
 * @property {{ destination: string } | null} chunking an upload collection made for the newer scheme
 * @property {boolean} part a chunk of the newer scheme (written to the target storage, not a file)
 */

/**
 * @typedef {object} Share
 * @property {number} id
 * @property {string} owner
 * @property {number} nodeId
 * @property {number} shareType
 * @property {number} permissions
 * @property {number} stime seconds
 * @property {string | null} expiration "YYYY-MM-DD 00:00:00"
 * @property {string | null} shareWith
 * @property {string | null} passwordHash
 * @property {string | null} token
 */

/**
 * @typedef {object} User
 * @property {string} id
 * @property {string} passwordHash
 * @property {string} displayName
 * @property {string} email
 * @property {number | "none"} quota bytes, or "none" for a server that declares no quota
 * @property {number | "unlimited"} diskFree free space of the storage, for a user without quota;
 *   "unlimited" for a storage that declares none (object storage)
 * @property {string} timeZone the user's own zone, in which share expiry dates are read
 * @property {string[]} groups
 * @property {boolean} twoFactor
 * @property {AppToken[]} appTokens
 * @property {Node} files
 * @property {Node} trash
 * @property {Node} uploads
 */

/**
 * An app password as the server's token provider keeps it: the login name it was made under (the
 * one its owner signed in with when making it) is the only login it is taken with.
 * @typedef {object} AppToken
 * @property {string} hash
 * @property {string} loginName
 */

/**
 * Types by extension as the server stores them, from resources/config/mimetypemapping.dist.json
 * (the first type of each line; those a client searches for and a few more). An extension the
 * mapping lacks (.ts, .log, .sql, .iso) is application/octet-stream there as here.
 */
const MIME_BY_EXTENSION = new Map(Object.entries({
  png: "image/png", jpg: "image/jpeg", jpeg: "image/jpeg", gif: "image/gif", webp: "image/webp", bmp: "image/bmp",
  svg: "image/svg+xml", heic: "image/heic", heif: "image/heif", tif: "image/tiff", tiff: "image/tiff", ico: "image/x-icon",
  psd: "application/x-photoshop",
  mp4: "video/mp4", m4v: "video/mp4", mov: "video/quicktime", webm: "video/webm", mkv: "video/x-matroska", avi: "video/x-msvideo",
  mpg: "video/mpeg", mpeg: "video/mpeg", wmv: "video/x-ms-wmv", "3gp": "video/3gpp", mts: "video/MP2T",
  mp3: "audio/mpeg", ogg: "audio/ogg", oga: "audio/ogg", opus: "audio/ogg", wav: "audio/wav", flac: "audio/flac",
  m4a: "audio/mp4", aac: "audio/aac",
  pdf: "application/pdf", txt: "text/plain", md: "text/markdown", markdown: "text/markdown", rst: "text/x-rst", nfo: "text/x-nfo",
  csv: "text/csv",
  json: "application/json", xml: "application/xml", html: "text/html", htm: "text/html", css: "text/css", js: "application/javascript",
  py: "text/x-python", sh: "text/x-shellscript", bat: "application/x-msdos-program", php: "application/x-php",
  c: "text/x-c", h: "text/x-h", cpp: "text/x-c++src", hpp: "text/x-h", java: "text/x-java-source",
  yaml: "application/yaml", yml: "application/yaml",
  zip: "application/zip", tar: "application/x-tar", gz: "application/gzip", tgz: "application/gzip", "7z": "application/x-7z-compressed",
  rar: "application/x-rar-compressed", bz2: "application/x-bzip2",
  doc: "application/msword", dot: "application/msword", docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  docm: "application/vnd.ms-word.document.macroEnabled.12",
  dotx: "application/vnd.openxmlformats-officedocument.wordprocessingml.template",
  odt: "application/vnd.oasis.opendocument.text", ott: "application/vnd.oasis.opendocument.text-template", rtf: "text/rtf",
  pages: "application/x-iwork-pages-sffpages", wpd: "application/vnd.wordperfect",
  xls: "application/vnd.ms-excel", xlt: "application/vnd.ms-excel", xlsx: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
  xlsm: "application/vnd.ms-excel.sheet.macroEnabled.12", ods: "application/vnd.oasis.opendocument.spreadsheet",
  numbers: "application/x-iwork-numbers-sffnumbers",
  ppt: "application/vnd.ms-powerpoint", pps: "application/vnd.ms-powerpoint",
  pptx: "application/vnd.openxmlformats-officedocument.presentationml.presentation",
  ppsx: "application/vnd.openxmlformats-officedocument.presentationml.slideshow",
  odp: "application/vnd.oasis.opendocument.presentation", key: "application/x-iwork-keynote-sffkey",
}));

/** The server decides the type from the name, whatever the client announced. @param {string} name */
export function mimeOf(name) {
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return "application/octet-stream";
  return MIME_BY_EXTENSION.get(name.slice(dot + 1).toLowerCase()) ?? "application/octet-stream";
}

/** Images, videos (a movie preview provider) and PDF get previews; nothing else. @param {string} mime */
export function hasPreview(mime) {
  return (mime.startsWith("image/") && mime !== "image/svg+xml") || mime.startsWith("video/") || mime === "application/pdf";
}

const ZERO_BLOCK = 16 * 1024 * 1024;
/** @type {Buffer} */
let zeros = Buffer.alloc(0);

/**
 * Zero bytes of that size, as views of one shared block: seeding thousands of files must not cost
 * gigabytes of fresh pages. Safe because stored bytes are never written in place.
 * @param {number} size @returns {Buffer[]}
 */
export function zeroChunks(size) {
  if (zeros.length === 0 && size > 0) zeros = Buffer.alloc(ZERO_BLOCK);
  /** @type {Buffer[]} */
  const chunks = [];
  for (let left = size; left > 0; left -= ZERO_BLOCK) chunks.push(zeros.subarray(0, Math.min(left, ZERO_BLOCK)));
  return chunks;
}

/** @param {string} password */
export function hashPassword(password) {
  return createHash("sha256").update(`norvel-test:${password}`).digest("hex");
}

/** @param {Node} node @returns {Generator<Node>} the node and everything below it, parents first */
export function* walk(node) {
  /** @type {Node[]} */
  const stack = [node];
  while (stack.length > 0) {
    const current = /** @type {Node} */ (stack.pop());
    yield current;
    if (current.children) stack.push(...[...current.children.values()].reverse());
  }
}

/** @param {Node} node */
export function treeSize(node) {
  let total = 0;
  for (const n of walk(node)) if (n.kind === "file") total += n.size;
  return total;
}

/** @param {Node} node @returns {string[]} segments from the space's root */
export function segmentsOf(node) {
  /** @type {string[]} */
  const segments = [];
  for (let n = node; n.parent; n = n.parent) segments.unshift(n.name);
  return segments;
}

/** @param {Node} node @param {Node} ancestor */
export function isInside(node, ancestor) {
  for (let n = /** @type {Node | null} */ (node); n; n = n.parent) if (n === ancestor) return true;
  return false;
}

/** What a user without quota finds free on the server's disk, unless a test says otherwise. */
export const DEFAULT_DISK_FREE = 2 ** 40;

export class Store {
  constructor() {
    this.etagPrefix = randomBytes(4).toString("hex");
    this.etagCount = 0;
    this.nextId = 100;
    this.nextShareId = 1;
    /** @type {Map<string, User>} */
    this.users = new Map();
    /** @type {Map<number, Share>} */
    this.shares = new Map();
    /** @type {Map<string, { user: string, nodeId: number }>} one-time editing tokens */
    this.editingTokens = new Map();
    /**
     * The administrator's sharing settings; a link's default expiry in days (null: none), and
     * whether that many days are also the most a link may last.
     * @type {{ enforceLinkPassword: boolean, allowPublicUpload: boolean, defaultLinkExpireDays: number | null, enforceLinkExpiry: boolean }}
     */
    this.sharing = { enforceLinkPassword: false, allowPublicUpload: true, defaultLinkExpireDays: null, enforceLinkExpiry: false };
    /**
     * How the installation answers where real servers differ: the storage figures of Nextcloud 31
     * ("quota") or of earlier ones ("disk"); the database's matching of accents (PostgreSQL and
     * SQLite compare them as written, MySQL's collation ignores them); whether a distributed cache
     * is configured and whether the primary storage is an object store (S3, which takes multipart uploads) rather than
     * a local disk, both needed for the newer chunking; whether the server takes app passwords only.
     * @type {{ storageInfo: "quota" | "disk", database: "postgresql" | "mysql", distributedCache: boolean, objectStorage: boolean, tokenAuthEnforced: boolean, bruteForceProtection: boolean, proxyMaxBodySize: number | null }}
     */
    this.settings = { storageInfo: "quota", database: "postgresql", distributedCache: false, objectStorage: false, tokenAuthEnforced: false, bruteForceProtection: false, proxyMaxBodySize: null };
    /** @type {number[]} when each failed login happened (Date.now()), oldest first */
    this.failedLogins = [];
    /** @type {{ user: string, target: string, scheme: "v1" | "v2" }[]} every chunked upload joined, oldest first */
    this.assemblies = [];
    /** @type {Set<Node>} nodes another request holds an exclusive lock on: writes at or below them answer 423 */
    this.locked = new Set();
  }

  /** A fresh tag on every change; a run's own prefix keeps tags of two servers apart. */
  newEtag() {
    this.etagCount += 1;
    return `${this.etagPrefix}${this.etagCount.toString(16).padStart(8, "0")}`;
  }

  /** @param {string} name @param {"file" | "folder"} kind @param {number} [when] @returns {Node} */
  newNode(name, kind, when = Date.now()) {
    return {
      id: this.nextId++,
      name,
      kind,
      etag: this.newEtag(),
      mtime: when,
      ctime: when,
      mime: kind === "folder" ? "httpd/unix-directory" : mimeOf(name),
      chunks: [],
      size: 0,
      children: kind === "folder" ? new Map() : null,
      parent: null,
      favorite: false,
      sharedWithMe: false,
      trash: null,
      chunking: null,
      part: false,
    };
  }

  /** @param {import("./server.mjs").UserSpec} spec */
  addUser(spec) {
    /** @type {User} */
    const user = {
      id: spec.id,
      passwordHash: hashPassword(spec.password),
      displayName: spec.displayName ?? spec.id,
      email: spec.email ?? `${spec.id}@example.test`,
      quota: spec.quota ?? "none",
      diskFree: spec.diskFree ?? DEFAULT_DISK_FREE,
      timeZone: spec.timeZone ?? "Europe/Paris",
      groups: spec.groups ?? ["users"],
      twoFactor: spec.twoFactor ?? false,
      appTokens: (spec.appPasswords ?? []).map((token) =>
        typeof token === "string" ? { hash: hashPassword(token), loginName: spec.id } : { hash: hashPassword(token.password), loginName: token.loginName },
      ),
      files: this.newNode("", "folder"),
      trash: this.newNode("", "folder"),
      uploads: this.newNode("", "folder"),
    };
    this.users.set(spec.id, user);
    return user;
  }

  /** Login names are matched without regard to case, as the real server does. @param {string} login */
  userByLogin(login) {
    const exact = this.users.get(login);
    if (exact) return exact;
    const lower = login.toLowerCase();
    for (const user of this.users.values()) if (user.id.toLowerCase() === lower) return user;
    return undefined;
  }

  /**
   * The accounts whose address this is, as lib/private/User/Manager.php getByEmail finds them
   * (the address's case ignored).
   * @param {string} address
   */
  usersByEmail(address) {
    const lower = address.toLowerCase();
    return [...this.users.values()].filter((user) => user.email.toLowerCase() === lower);
  }

  /** Every group some account belongs to. */
  groups() {
    return new Set([...this.users.values()].flatMap((user) => user.groups));
  }

  /** @param {User} user */
  used(user) {
    return treeSize(user.files);
  }

  /** Bytes that may still be added: the quota's rest, else the storage's free space. @param {User} user */
  free(user) {
    if (user.quota !== "none") return Math.max(0, user.quota - this.used(user));
    return user.diskFree === "unlimited" ? Infinity : user.diskFree;
  }

  /** @param {Node} root @param {readonly string[]} segments */
  find(root, segments) {
    let node = /** @type {Node | undefined} */ (root);
    for (const segment of segments) {
      node = node?.children?.get(segment);
      if (!node) return undefined;
    }
    return node;
  }

  /** @param {number} id @returns {{ user: User, node: Node } | undefined} a node of a files space */
  byId(id) {
    for (const user of this.users.values()) {
      for (const node of walk(user.files)) if (node.id === id) return { user, node };
    }
    return undefined;
  }

  /** A new entity tag and time for the node and every folder above it. @param {Node} node @param {number} [when] */
  touch(node, when = Date.now()) {
    for (let n = /** @type {Node | null} */ (node); n; n = n.parent) {
      n.etag = this.newEtag();
      n.mtime = Math.max(n.mtime, when);
    }
  }

  /** @param {Node} parent @param {Node} node */
  attach(parent, node) {
    /** @type {Map<string, Node>} */ (parent.children).set(node.name, node);
    node.parent = parent;
    this.touch(parent);
  }

  /** @param {Node} node */
  detach(node) {
    const parent = node.parent;
    if (!parent) return;
    parent.children?.delete(node.name);
    node.parent = null;
    this.touch(parent);
  }

  /** A copy with new ids, entity tags and no shares. @param {Node} node @returns {Node} */
  deepCopy(node) {
    const copy = { ...this.newNode(node.name, node.kind), mtime: node.mtime, mime: node.mime, chunks: node.chunks, size: node.size };
    if (node.children) {
      for (const c of node.children.values()) {
        const inner = this.deepCopy(c);
        inner.parent = copy;
        /** @type {Map<string, Node>} */ (copy.children).set(inner.name, inner);
      }
    }
    return copy;
  }

  /** @param {Node} node */
  shareTypesOf(node) {
    const types = new Set();
    for (const share of this.shares.values()) if (share.nodeId === node.id) types.add(share.shareType);
    return [...types].sort((a, b) => a - b);
  }
}
