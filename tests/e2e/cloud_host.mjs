#!/usr/bin/env node
// @ts-check
// The cloud host of the end-to-end tests: the test cloud server, with the CalDAV and CardDAV roots
// served by Radicale behind it, as one HTTPS origin whose certificate names the host the program
// addresses. The test build connects that host's https port to this loopback port.
//
//   node tests/e2e/cloud_host.mjs --cert PEM --key PEM --users JSON --dav https://127.0.0.1:PORT --dav-ca PEM
//
// Prints one JSON line {"port": …} once it serves; then answers control lines on stdin, each
// {"id": N, "op": NAME, "args": [...]} with {"id": N, "ok": true, "value": …} or {"id": N, "ok": false, "error": …},
// NAME one of the cloud server's seed, find, requests, clearRequests, failNext, clearFailures,
// addUser, shares, trashEntries, or children (a folder's entries), assemblies, timing and
// clearTiming (the time spent answering, for a benchmark's floor).
// Ends on SIGTERM or at the end of stdin.
import { readFileSync } from "node:fs";
import https from "node:https";
import { createInterface } from "node:readline";
import { createCloudServer } from "../servers/cloud/server.mjs";

/** @param {string} name */
function option(name) {
  const at = process.argv.indexOf(name);
  const value = at < 0 ? undefined : process.argv[at + 1];
  if (value === undefined) throw new Error(`${name} is required`);
  return value;
}

// Radicale serves each user under "/<user>/"; the real server serves calendars and address books
// under these roots. The prefix goes to Radicale in X-Script-Name, its base-prefix header.
const DAV_ROOTS = ["/remote.php/dav/calendars", "/remote.php/dav/addressbooks/users"];
const HOP_BY_HOP = new Set(["connection", "keep-alive", "proxy-connection", "te", "trailer", "transfer-encoding", "upgrade"]);

const users = JSON.parse(option("--users"));
const cloud = await createCloudServer({ users });
const dav = new URL(option("--dav"));
const cloudAgent = new https.Agent({ ca: cloud.ca, keepAlive: true });
const davAgent = new https.Agent({ ca: readFileSync(option("--dav-ca"), "utf8"), keepAlive: true });

/** @param {string[]} raw flat name, value list */
function endToEnd(raw) {
  /** @type {string[]} */
  const kept = [];
  for (let i = 0; i + 1 < raw.length; i += 2) {
    const name = /** @type {string} */ (raw[i]);
    if (!HOP_BY_HOP.has(name.toLowerCase())) kept.push(name, /** @type {string} */ (raw[i + 1]));
  }
  return kept;
}

// The time this origin spends answering: from a request's arrival to its answer's last byte.
// `busyMs` counts the time at least one request was in hand (requests answered side by side count
// once), `sumMs` each request's own time. Requests marked X-Norvel-Test (the tests' own checks) are
// left out; those carrying a body of 1 MiB or more (an upload's chunks) are counted apart, since
// their time is the sender's pace as much as the server's.
const BULK = 1024 * 1024;
const timing = { count: 0, sumMs: 0, busyMs: 0, bulkCount: 0, bulkBusyMs: 0, bulkBytes: 0 };
/** @type {{ inHand: number, since: number }} */
const ordinary = { inHand: 0, since: 0 };
const bulk = { inHand: 0, since: 0 };
/** @param {import("node:http").IncomingMessage} req @param {import("node:http").ServerResponse} res */
function timed(req, res) {
  if (req.headers["x-norvel-test"]) return;
  const size = Number(req.headers["content-length"] ?? 0);
  const big = size >= BULK;
  const side = big ? bulk : ordinary;
  const began = performance.now();
  if (side.inHand++ === 0) side.since = began;
  let done = false;
  const end = () => {
    if (done) return;
    done = true;
    const now = performance.now();
    if (--side.inHand === 0) {
      if (big) timing.bulkBusyMs += now - side.since;
      else timing.busyMs += now - side.since;
    }
    if (big) {
      timing.bulkCount += 1;
      timing.bulkBytes += size;
    } else {
      timing.count += 1;
      timing.sumMs += now - began;
    }
  };
  res.on("finish", end);
  res.on("close", end);
}

/** @param {import("node:http").IncomingMessage} req @param {import("node:http").ServerResponse} res */
function forward(req, res) {
  timed(req, res);
  const path = req.url ?? "/";
  const root = DAV_ROOTS.find((prefix) => path === prefix || path.startsWith(`${prefix}/`));
  const headers = endToEnd(req.rawHeaders);
  // The Host header stays the cloud host's: the server builds its absolute addresses from it.
  const target = root
    ? { host: dav.hostname, port: dav.port, agent: davAgent, path: path.slice(root.length) || "/", headers: [...headers, "X-Script-Name", root] }
    : { host: "127.0.0.1", port: cloud.port, agent: cloudAgent, path, headers };
  const upstream = https.request({ ...target, method: req.method }, (answer) => {
    res.writeHead(answer.statusCode ?? 502, answer.statusMessage, endToEnd(answer.rawHeaders));
    answer.pipe(res);
  });
  upstream.on("error", () => {
    if (res.headersSent) res.destroy();
    else res.writeHead(502).end();
  });
  req.pipe(upstream);
}

const front = https.createServer({ cert: readFileSync(option("--cert")), key: readFileSync(option("--key")) }, forward);
front.keepAliveTimeout = 30_000;
await new Promise((resolve, reject) => {
  front.once("error", reject);
  front.listen(0, "127.0.0.1", () => resolve(undefined));
});
const address = front.address();
process.stdout.write(`${JSON.stringify({ port: typeof address === "object" && address ? address.port : 0 })}\n`);

const CONTROL = new Set(["seed", "find", "trash", "requests", "clearRequests", "failNext", "clearFailures", "addUser", "shares", "trashEntries"]);
/** Controls answered here: a folder's entries (name, kind, size, favourite) and the chunked uploads joined. */
const OWN = {
  /** @param {string} userId @param {string} path */
  children: (userId, path) =>
    [...(cloud.find(userId, path)?.children?.values() ?? [])].map((node) => ({ name: node.name, kind: node.kind, size: node.size, favorite: node.favorite })),
  assemblies: () => cloud.assemblies,
  timing: () => ({ ...timing }),
  clearTiming: () => {
    Object.assign(timing, { count: 0, sumMs: 0, busyMs: 0, bulkCount: 0, bulkBusyMs: 0, bulkBytes: 0 });
  },
};
// A stored node links to its parent and holds its bytes: answer what the tests look at.
/** @param {unknown} value */
function plain(value) {
  const skip = new Set(["parent", "children", "chunks"]);
  return JSON.parse(JSON.stringify(value ?? null, (key, item) => (skip.has(key) ? undefined : item)));
}

const stop = async () => {
  front.close();
  cloudAgent.destroy();
  davAgent.destroy();
  await cloud.close();
  process.exit(0);
};
process.on("SIGTERM", stop);
createInterface({ input: process.stdin }).on("line", (line) => {
  /** @type {{ id?: unknown, op?: string, args?: unknown[] }} */
  let call = {};
  try {
    call = JSON.parse(line);
    const op = call.op ?? "";
    if (!CONTROL.has(op) && !(op in OWN)) throw new Error(`unknown operation ${op}`);
    const args = call.args ?? [];
    // Bytes travel as {"base64": …} in a seed's content.
    const seed = op === "seed" ? /** @type {{ content?: unknown } | undefined} */ (args[2]) : undefined;
    if (seed?.content && typeof seed.content === "object" && "base64" in seed.content) {
      seed.content = Buffer.from(String(seed.content.base64), "base64");
    }
    const member = /** @type {Record<string, unknown>} */ (/** @type {unknown} */ (cloud))[op];
    const own = /** @type {Record<string, Function>} */ (OWN)[op];
    const value = op === "requests" ? cloud.requests : own ? own(...args) : /** @type {Function} */ (member).apply(cloud, args);
    process.stdout.write(`${JSON.stringify({ id: call.id, ok: true, value: plain(value) })}\n`);
  } catch (error) {
    process.stdout.write(`${JSON.stringify({ id: call.id, ok: false, error: String(error) })}\n`);
  }
}).on("close", stop);
