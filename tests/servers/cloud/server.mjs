// @ts-check
// The project's own loopback stand-in for the user's cloud server: WebDAV files, trash, chunked
// uploads, previews, OCS user and quota, shares and direct editing, over HTTPS with Basic
// authentication, data in memory. Used in-process by the tests and as a child process (start.mjs).
import { timingSafeEqual } from "node:crypto";
import { createServer } from "node:https";
import { makeTestCertificates } from "./certs.mjs";
import { handleDav, moveToTrash } from "./dav.mjs";
import { header, HttpError, MAX_XML_BODY, readBody, send, sendDavError, XML_TYPE } from "./http.mjs";
import { handleEditorPage, handleOcs, handlePreview, ONLYOFFICE_EDITING, sendOcsThrottled, sendOcsUnauthorised } from "./ocs.mjs";
import { hashPassword, segmentsOf, Store, zeroChunks } from "./store.mjs";

/** @typedef {import("./store.mjs").Node} Node */
/** @typedef {import("./store.mjs").User} User */
/** @typedef {import("./ocs.mjs").DirectEditing} DirectEditing */
/**
 * @typedef {object} UserSpec
 * @property {string} id
 * @property {string} password
 * @property {string} [displayName]
 * @property {string} [email]
 * @property {number | "none"} [quota] bytes; "none" (the default): no quota, the storage's free space counts
 * @property {number | "unlimited"} [diskFree] the storage's free space for a user without quota
 * @property {string} [timeZone] the user's zone (default Europe/Paris)
 * @property {boolean} [twoFactor] two-factor authentication is set up: only app passwords sign in
 * @property {(string | { password: string, loginName: string })[]} [appPasswords] app passwords made in
 *   the account's security settings, each under the login name its owner was signed in with (the
 *   account's id unless told)
 */
/**
 * @typedef {object} FailureRule a request that the server answers badly, once or `times` times
 * @property {string} [method]
 * @property {string | RegExp} [path] matched against the raw path of the request
 * @property {number} [status] answer this status instead of handling the request
 * @property {Record<string, string>} [headers] headers sent with that status (a proxy's Retry-After)
 * @property {number} [delayMs] wait this long before answering (or handling)
 * @property {boolean} [hangUp] close the connection without an answer
 * @property {boolean} [drop] answer 201 with no header and keep nothing (a storage or a proxy that
 *   acknowledges what it never stored; the real server names what it stored in OC-FileId and ETag)
 * @property {number} [times]
 */
/**
 * `at`: when the request arrived, `ms`: how long the server took to answer it, both in
 * milliseconds of the server's own clock.
 * @typedef {{ method: string, path: string, headers: Record<string, string | string[] | undefined>, bodySize: number, status: number, at: number, ms: number }} RequestRecord
 */
/**
 * @typedef {object} SeedOptions
 * @property {string | Buffer} [content]
 * @property {number} [size] zero bytes of this size, when no content is given
 * @property {boolean} [folder]
 * @property {number | Date} [modified]
 * @property {number | Date} [created]
 * @property {boolean} [favorite]
 * @property {boolean} [sharedWithMe]
 */

/** @param {string} stored @param {string} given */
function sameHash(stored, given) {
  const a = Buffer.from(stored);
  const b = Buffer.from(hashPassword(given));
  return a.length === b.length && timingSafeEqual(a, b);
}

/**
 * lib/private/Security/Bruteforce/Throttler.php: more than auth.bruteforce.max-attempts (10)
 * failed logins from an address in the last half hour, and its every login is refused
 * (MaxDelayReached) until the oldest of them age out. The delays it sleeps below that are left out.
 */
const BRUTE_FORCE_MAX_ATTEMPTS = 10;
const BRUTE_FORCE_WINDOW_MS = 30 * 60_000;

/** @param {Store} store */
function loginsBlocked(store) {
  if (!store.settings.bruteForceProtection) return false;
  const since = Date.now() - BRUTE_FORCE_WINDOW_MS;
  return store.failedLogins.filter((at) => at >= since).length > BRUTE_FORCE_MAX_ATTEMPTS;
}

/** Session.php handleLoginFailed: the throttler counts the attempt (not when protection is off). @param {Store} store */
function loginFailed(store) {
  if (store.settings.bruteForceProtection) store.failedLogins.push(Date.now());
}

/** Roughly PHP's FILTER_VALIDATE_EMAIL, which decides whether a login may be an address. @param {string} login */
const looksLikeAddress = (login) => /^[^@\s]+@[^@\s.]+(\.[^@\s.]+)+$/.test(login);

/**
 * Session.php isTwoFactorEnforced: the account the login names, else the one of that address; a
 * login that several accounts share as their address counts as enforced.
 * @param {Store} store @param {string} login
 */
function twoFactorEnforced(store, login) {
  const user = store.userByLogin(login);
  if (user) return user.twoFactor;
  const owners = store.usersByEmail(login);
  return owners.length === 0 ? false : owners.length !== 1 || /** @type {User} */ (owners[0]).twoFactor;
}

/**
 * Session.php login: an app password only under the login name it was made with (validateToken,
 * validateTokenLoginName, the case ignored); otherwise the account the login names, by its own
 * password (Manager checkPasswordNoLogging).
 * @param {Store} store @param {string} login @param {string} password
 * @param {{ user: User, token: import("./store.mjs").AppToken } | undefined} token
 */
function signIn(store, login, password, token) {
  if (token && token.token.loginName.toLowerCase() === login.toLowerCase()) return token.user;
  const user = store.userByLogin(login);
  return user && sameHash(user.passwordHash, password) ? user : undefined;
}

/**
 * Who the Basic header signs in, as lib/private/User/Session.php logClientIn decides:
 * - the throttler first: a blocked address is refused whatever it sends ("throttled");
 * - the account's own password is refused before it is even checked ("forbidden",
 *   PasswordLoginForbiddenException) when the server takes app passwords only
 *   (token_auth_enforced) or the account has two-factor authentication (isTwoFactorEnforced);
 * - then the login and the password (an app password under its own login name only);
 * - failing that, a login that is an address names the one account of that address, by its
 *   password. An app password gets no second try by address: the fallback asks of it that its
 *   login name be that very address, which the first try has already taken.
 * @param {Store} store @param {string | undefined} authorization @returns {User | "forbidden" | "throttled" | undefined}
 */
function authenticate(store, authorization) {
  const match = /^Basic\s+([A-Za-z0-9+/=]+)\s*$/i.exec(authorization ?? "");
  if (!match) return undefined;
  const decoded = Buffer.from(/** @type {string} */ (match[1]), "base64").toString("utf8");
  const colon = decoded.indexOf(":");
  if (colon < 0) return undefined;
  const login = decoded.slice(0, colon);
  const password = decoded.slice(colon + 1);
  // Session.php tryBasicAuthLogin: without both a login and a password, no login is tried at all.
  if (login === "" || password === "") return undefined;
  if (loginsBlocked(store)) return "throttled";
  let token;
  for (const user of store.users.values()) {
    const found = user.appTokens.find((candidate) => sameHash(candidate.hash, password));
    if (found) token = { user, token: found };
  }
  if (!token && (store.settings.tokenAuthEnforced || twoFactorEnforced(store, login))) return "forbidden";
  let user = signIn(store, login, password, token);
  if (!user && !token && looksLikeAddress(login)) {
    const owners = store.usersByEmail(login);
    if (owners.length === 1) user = signIn(store, /** @type {User} */ (owners[0]).id, password, undefined);
  }
  if (!user) loginFailed(store);
  return user;
}

/**
 * An authentication refusal of the WebDAV layer with its hint, as Sabre writes the error document
 * of apps/dav/lib/Connector/Sabre/Exception/PasswordLoginForbidden.php (401) and
 * TooManyRequests.php (429, what Sabre/Auth.php makes of MaxDelayReached): their serialize adds
 * the hint, in a namespace they name "o:"; no challenge goes with either.
 * @param {import("node:http").ServerResponse} res @param {401 | 429} status
 */
function sendAuthRefusal(res, status) {
  const [exception, hint] = status === 401 ? ["PasswordLoginForbidden", "password login forbidden"] : ["TooManyRequests", "too many requests"];
  const body =
    '<?xml version="1.0" encoding="utf-8"?>\n<d:error xmlns:d="DAV:" xmlns:s="http://sabredav.org/ns" xmlns:o="http://owncloud.org/ns">\n' +
    `  <s:exception>OCA\\DAV\\Connector\\Sabre\\Exception\\${exception}</s:exception>\n` +
    "  <s:message/>\n" +
    `  <o:hint xmlns:o="o:">${hint}</o:hint>\n</d:error>\n`;
  send(res, status, body, { "Content-Type": XML_TYPE });
}

/** nginx's own page for a body over client_max_body_size. */
const PROXY_TOO_LARGE =
  "<html>\r\n<head><title>413 Request Entity Too Large</title></head>\r\n<body>\r\n" +
  "<center><h1>413 Request Entity Too Large</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";

/** @param {number | Date | undefined} value @param {number} fallback */
function millis(value, fallback) {
  return value === undefined ? fallback : value instanceof Date ? value.getTime() : value;
}

/**
 * @param {{ users?: UserSpec[], directEditing?: DirectEditing | null, port?: number }} [options]
 */
export async function createCloudServer(options = {}) {
  const { key, cert, ca } = makeTestCertificates();
  const store = new Store();
  for (const spec of options.users ?? []) store.addUser(spec);
  let editing = options.directEditing === undefined ? ONLYOFFICE_EDITING : options.directEditing;
  /** @type {(FailureRule & { left: number })[]} */
  const rules = [];
  /** @type {RequestRecord[]} */
  const requests = [];

  /** @param {string} method @param {string} path */
  const takeRule = (method, path) => {
    const index = rules.findIndex(
      (rule) =>
        (rule.method === undefined || rule.method === method) &&
        (rule.path === undefined || (typeof rule.path === "string" ? path.includes(rule.path) : rule.path.test(path))),
    );
    if (index < 0) return undefined;
    const rule = /** @type {FailureRule & { left: number }} */ (rules[index]);
    rule.left -= 1;
    if (rule.left <= 0) rules.splice(index, 1);
    return rule;
  };

  /** @param {import("node:http").IncomingMessage} req @param {import("node:http").ServerResponse} res */
  async function handle(req, res) {
    const method = req.method ?? "GET";
    const url = new URL(req.url ?? "/", `https://${req.headers.host ?? "127.0.0.1"}`);
    let bodySize = 0;
    const at = performance.now();
    res.on("finish", () => {
      const ms = performance.now() - at;
      requests.push({ method, path: `${url.pathname}${url.search}`, headers: { ...req.headers }, bodySize, status: res.statusCode, at, ms });
    });
    // The proxy reads the declared length and answers before the server sees anything; what the
    // client still sends is read and dropped (nginx's lingering close), so that it gets the answer.
    const declared = Number(req.headers["content-length"] ?? Number.NaN);
    const proxyLimit = store.settings.proxyMaxBodySize;
    if (proxyLimit !== null && declared > proxyLimit) {
      req.resume();
      send(res, 413, PROXY_TOO_LARGE, { "Content-Type": "text/html", Connection: "close" });
      return;
    }
    /** @type {Buffer[]} */
    let body;
    try {
      body = await readBody(req, method === "PUT" ? Infinity : MAX_XML_BODY);
    } catch (error) {
      if (error instanceof HttpError) {
        res.setHeader("Connection", "close");
        sendDavError(res, error);
      } else {
        res.destroy();
      }
      return;
    }
    bodySize = body.reduce((sum, part) => sum + part.length, 0);

    const rule = takeRule(method, url.pathname);
    if (rule?.delayMs) await new Promise((resolve) => setTimeout(resolve, rule.delayMs));
    if (rule?.hangUp) {
      res.destroy();
      return;
    }
    if (rule?.status) {
      for (const [name, value] of Object.entries(rule.headers ?? {})) res.setHeader(name, value);
      sendDavError(res, new HttpError(rule.status, "Failure injected by the test"));
      return;
    }
    if (rule?.drop) {
      send(res, 201);
      return;
    }

    const editor = /^\/apps\/files\/directEditing\/([0-9a-f]+)$/.exec(url.pathname);
    try {
      if (editor) {
        handleEditorPage(/** @type {any} */ ({ req, res, url, store, body }), /** @type {string} */ (editor[1]));
        return;
      }
      const ocs = /^\/ocs\/v([12])\.php(\/.*)$/.exec(url.pathname);
      const version = ocs?.[1] === "1" ? 1 : 2;
      const signedIn = authenticate(store, header(req, "Authorization"));
      if (signedIn === "throttled") {
        // ocs/v1.php answers MaxDelayReached with its message (lib/private/OCS/ApiHelper.php),
        // index.php with it as JSON to a client that takes no HTML.
        if (ocs) sendOcsThrottled(res, version);
        else if (url.pathname.startsWith("/remote.php/dav")) sendAuthRefusal(res, 429);
        else send(res, 429, JSON.stringify({ message: "Reached maximum delay" }), { "Content-Type": "application/json; charset=utf-8" });
        return;
      }
      // The OCS routes, through lib/base.php handleLogin, swallow the refusal (Session.php
      // tryBasicAuthLogin) and answer as to any wrong password; only WebDAV tells it apart.
      if (signedIn === "forbidden" && !ocs && url.pathname.startsWith("/remote.php/dav")) {
        sendAuthRefusal(res, 401);
        return;
      }
      const user = signedIn === "forbidden" ? undefined : signedIn;
      if (!user) {
        const challenge = { "WWW-Authenticate": 'Basic realm="Nextcloud", charset="UTF-8"' };
        // The OCS routes refuse with their own envelope (statuscode 997), as every OCS refusal.
        if (ocs) sendOcsUnauthorised(res, version, challenge);
        else send(res, 401, "", challenge);
        return;
      }
      const ctx = { req, res, url, store, user, body };
      if (ocs) handleOcs(ctx, version, /** @type {string} */ (ocs[2]), editing);
      else if (url.pathname === "/index.php/core/preview" && (method === "GET" || method === "HEAD")) handlePreview(ctx);
      else if (url.pathname.startsWith("/remote.php/dav")) handleDav(ctx);
      else throw new HttpError(404, "Not found");
    } catch (error) {
      if (error instanceof HttpError) sendDavError(res, error);
      else {
        sendDavError(res, new HttpError(500, `Internal error: ${/** @type {Error} */ (error)?.message}`));
      }
    }
  }

  const server = createServer({ key, cert, keepAlive: true }, (req, res) => {
    handle(req, res).catch(() => res.destroy());
  });
  server.keepAliveTimeout = 30_000;
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(options.port ?? 0, "127.0.0.1", () => resolve(undefined));
  });
  const address = server.address();
  const port = typeof address === "object" && address ? address.port : 0;

  /** @param {string} userId */
  const userOf = (userId) => {
    const user = store.users.get(userId);
    if (!user) throw new Error(`no user ${userId}`);
    return user;
  };
  /** @param {string} path */
  const split = (path) => path.split("/").filter((s) => s !== "");

  return {
    url: `https://127.0.0.1:${port}`,
    port,
    /** The test CA's certificate (PEM): trust it, and nothing else, to reach this server. */
    ca,
    store,
    requests,
    clearRequests() {
      requests.length = 0;
    },
    /** @param {FailureRule} rule */
    failNext(rule) {
      rules.push({ ...rule, left: rule.times ?? 1 });
    },
    clearFailures() {
      rules.length = 0;
    },
    /** @param {UserSpec} spec */
    addUser(spec) {
      store.addUser(spec);
    },
    /** @param {string} userId @param {number | "none"} quota */
    setQuota(userId, quota) {
      userOf(userId).quota = quota;
    },
    /**
     * Holds (or releases) an exclusive lock on a file or folder of the user, as another request
     * writing there does: writes at or below it answer 423.
     * @param {string} userId @param {string} path @param {boolean} [held]
     */
    lock(userId, path, held = true) {
      const node = store.find(userOf(userId).files, split(path));
      if (!node) throw new Error(`nothing at ${path}`);
      if (held) store.locked.add(node);
      else store.locked.delete(node);
    },
    /** @param {DirectEditing | null} value */
    setDirectEditing(value) {
      editing = value;
    },
    /** The administrator's sharing settings. @param {Partial<Store["sharing"]>} policy */
    setSharing(policy) {
      Object.assign(store.sharing, policy);
    },
    /** How the installation differs from others. @param {Partial<Store["settings"]>} settings */
    configure(settings) {
      Object.assign(store.settings, settings);
    },
    forgetFailedLogins() {
      store.failedLogins.length = 0;
    },
    /** Every chunked upload joined, oldest first, with the scheme the server used for it. */
    get assemblies() {
      return store.assemblies;
    },
    /**
     * Creates a file or folder straight in the user's space, with the folders above it.
     * @param {string} userId @param {string} path below the user's file root @param {SeedOptions} [seed]
     * @returns {Node}
     */
    seed(userId, path, seed = {}) {
      const user = userOf(userId);
      const segments = split(path);
      let parent = user.files;
      for (const segment of segments.slice(0, -1)) {
        let next = parent.children?.get(segment);
        if (!next) {
          next = store.newNode(segment, "folder");
          store.attach(parent, next);
        }
        parent = next;
      }
      const name = segments[segments.length - 1];
      if (!name) throw new Error("seed needs a path");
      const node = store.newNode(name, seed.folder ? "folder" : "file", millis(seed.created, Date.now()));
      if (!seed.folder) {
        const content = typeof seed.content === "string" ? Buffer.from(seed.content) : seed.content;
        node.chunks = content ? [content] : zeroChunks(seed.size ?? 0);
        node.size = content ? content.length : seed.size ?? 0;
      }
      node.favorite = seed.favorite ?? false;
      node.sharedWithMe = seed.sharedWithMe ?? false;
      store.attach(parent, node);
      node.mtime = millis(seed.modified, node.mtime);
      return node;
    },
    /** @param {string} userId @param {string} path @returns {Node | undefined} */
    find(userId, path) {
      return store.find(userOf(userId).files, split(path));
    },
    /** @param {string} userId @param {string} path @returns {Buffer | undefined} */
    read(userId, path) {
      const node = store.find(userOf(userId).files, split(path));
      return node?.kind === "file" ? Buffer.concat(node.chunks) : undefined;
    },
    /** @param {string} userId @param {string} path */
    trash(userId, path) {
      const user = userOf(userId);
      const node = store.find(user.files, split(path));
      if (!node) throw new Error(`nothing at ${path}`);
      moveToTrash(/** @type {any} */ ({ store }), user, node);
      return node;
    },
    /** @param {string} userId */
    trashEntries(userId) {
      return [...(userOf(userId).trash.children?.values() ?? [])];
    },
    /** @param {string} userId @returns {Map<string, Map<string, number>>} collection → chunk name → length */
    uploads(userId) {
      const result = new Map();
      for (const collection of userOf(userId).uploads.children?.values() ?? []) {
        result.set(collection.name, new Map([...(collection.children?.values() ?? [])].map((c) => [c.name, c.size])));
      }
      return result;
    },
    /** The live share records, oldest first; a test may change them. @param {string} userId */
    shares(userId) {
      return [...store.shares.values()].filter((share) => share.owner === userId);
    },
    /** @param {Node} node */
    pathOf(node) {
      return `/${segmentsOf(node).join("/")}`;
    },
    close() {
      return new Promise((resolve) => {
        server.close(() => resolve(undefined));
        server.closeAllConnections();
      });
    },
  };
}

/** @typedef {Awaited<ReturnType<typeof createCloudServer>>} CloudServer */
