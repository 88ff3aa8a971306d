// A private Radicale (CalDAV/CardDAV) on a free loopback port for the page's DAV tests: TLS with a
// throw-away test CA, bcrypt htpasswd users, its own storage folder; stopped by its PID.
//
// Radicale serves every user under "/<user>/"; the cloud server serves calendars and address books
// under its own DAV roots. The fetch given to the tests plays the reverse proxy in front of Radicale:
// it strips those roots and names them in X-Script-Name, Radicale's own base-prefix header, so the
// services under test send exactly the paths they send to the real server.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import https from "node:https";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { FetchFunction, NextcloudConfig } from "../../../packages/core/src/nextcloud/client";
import { principalIdOf, principalMultistatus } from "../cloud/principal.mjs";

const ROOT = join(import.meta.dirname, "..", "..", "..");
const DAV_ROOTS = ["/remote.php/dav/calendars", "/remote.php/dav/addressbooks/users"] as const;

export const DAV_USERS: Readonly<Record<string, string>> = { alice: "alice-pw", bob: "bob-pw" };
/** Each user's mail address, as the cloud server's principal gives it (its test users' default). */
export const davEmail = (user: string): string => `${user}@example.test`;

export interface DavPeer {
  /** "https://127.0.0.1:PORT" */
  readonly server: string;
  readonly fetch: FetchFunction;
  /** The session record of a user, as the page's session builds it. */
  config(user: string): NextcloudConfig;
  /** A raw request, for setting up what the services never create themselves. */
  request(user: string, method: string, path: string, body?: string, headers?: Record<string, string>): Promise<Response>;
  /** A calendar collection of the user announcing these components; answers its path. */
  makeCalendar(user: string, segment: string, displayName: string, components: readonly string[]): Promise<string>;
  /** An address book of the user; answers its path. */
  makeAddressBook(user: string, segment: string, displayName: string): Promise<string>;
  stop(): Promise<void>;
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address ? resolve(address.port) : reject(new Error("no port"))));
    });
  });
}

function headersOf(init: RequestInit): Record<string, string> {
  const headers: Record<string, string> = {};
  new Headers(init.headers).forEach((value, name) => {
    headers[name] = value;
  });
  return headers;
}

async function bodyOf(init: RequestInit): Promise<Buffer | undefined> {
  const body = init.body;
  if (body === null || body === undefined) return undefined;
  if (typeof body === "string") return Buffer.from(body, "utf8");
  return Buffer.from(await new Response(body).arrayBuffer());
}

const NO_BODY: ReadonlySet<number> = new Set([101, 204, 205, 304]);

/**
 * A fetch over node:https that trusts the test CA and maps the cloud server's DAV roots. The user's
 * principal, which Radicale keeps at "/<user>/" without any mail address, is answered here as the
 * cloud server answers it.
 */
export function proxyFetch(ca: string): { fetch: FetchFunction; close(): void } {
  const agent = new https.Agent({ ca, keepAlive: true });
  const fetch: FetchFunction = async (url, init) => {
    const target = new URL(url);
    const principal = principalIdOf(target.pathname);
    if (principal !== undefined && (init.method ?? "GET") === "PROPFIND") {
      if (!(principal in DAV_USERS)) return new Response(null, { status: 404 });
      const asked = (await bodyOf(init))?.toString("utf8") ?? "";
      const answer = principalMultistatus({ id: principal, displayName: principal, email: davEmail(principal) }, asked);
      return new Response(answer, { status: 207, headers: { "Content-Type": "application/xml; charset=utf-8" } });
    }
    const headers = headersOf(init);
    let path = `${target.pathname}${target.search}`;
    const root = DAV_ROOTS.find((prefix) => target.pathname.startsWith(`${prefix}/`));
    if (root) {
      path = path.slice(root.length);
      headers["x-script-name"] = root;
    }
    const body = await bodyOf(init);
    return new Promise<Response>((resolve, reject) => {
      const request = https.request(
        { host: target.hostname, port: target.port, method: init.method ?? "GET", path, headers, agent, signal: init.signal ?? undefined },
        (response) => {
          const chunks: Buffer[] = [];
          response.on("data", (chunk: Buffer) => chunks.push(chunk));
          response.on("error", reject);
          response.on("end", () => {
            const answer = new Headers();
            for (const [name, value] of Object.entries(response.headers)) {
              for (const item of Array.isArray(value) ? value : [value ?? ""]) answer.append(name, item);
            }
            const status = response.statusCode ?? 500;
            resolve(new Response(NO_BODY.has(status) ? null : Buffer.concat(chunks), { status, headers: answer }));
          });
        },
      );
      request.on("error", reject);
      request.end(body);
    });
  };
  return { fetch, close: () => agent.destroy() };
}

function basic(user: string): string {
  return `Basic ${Buffer.from(`${user}:${DAV_USERS[user]}`).toString("base64")}`;
}

async function waitUntilServing(server: string, fetch: FetchFunction, child: ChildProcess, log: string): Promise<void> {
  const deadline = Date.now() + 15_000;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`radicale exited: ${readFileSync(log, "utf8")}`);
    try {
      const answer = await fetch(`${server}/`, { method: "OPTIONS" });
      if (answer.status < 500) return;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) throw new Error(`radicale did not start: ${readFileSync(log, "utf8")}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

export async function startRadicale(): Promise<DavPeer> {
  const dir = mkdtempSync(join(tmpdir(), "norvel-radicale-"));
  execFileSync("bash", [join(ROOT, "tests/servers/http/make-certs.sh"), join(dir, "tls")]);
  const htpasswd = join(dir, "htpasswd");
  for (const [index, [user, password]] of Object.entries(DAV_USERS).entries()) {
    execFileSync("htpasswd", [index === 0 ? "-cbB" : "-bB", "-C", "4", htpasswd, user, password], { stdio: "ignore" });
  }
  const port = await freePort();
  const config = join(dir, "config");
  writeFileSync(
    config,
    [
      "[server]",
      `hosts = 127.0.0.1:${port}`,
      "ssl = True",
      `certificate = ${join(dir, "tls/server.pem")}`,
      `key = ${join(dir, "tls/server.key")}`,
      "[auth]",
      "type = htpasswd",
      `htpasswd_filename = ${htpasswd}`,
      "htpasswd_encryption = bcrypt",
      "delay = 0",
      "[storage]",
      `filesystem_folder = ${join(dir, "collections")}`,
      "[rights]",
      "type = owner_only",
      "[logging]",
      "level = warning",
      "",
    ].join("\n"),
  );
  const log = join(dir, "radicale.log");
  const out = openSync(log, "a");
  const child = spawn("/usr/bin/python3", ["-m", "radicale", "--config", config], { stdio: ["ignore", out, out] });
  const kill = () => child.kill("SIGTERM");
  process.once("exit", kill);

  const server = `https://127.0.0.1:${port}`;
  const transport = proxyFetch(readFileSync(join(dir, "tls/ca.pem"), "utf8"));
  try {
    await waitUntilServing(server, transport.fetch, child, log);
  } catch (error) {
    kill();
    transport.close();
    rmSync(dir, { recursive: true, force: true });
    throw error;
  }

  const request: DavPeer["request"] = (user, method, path, body, headers = {}) =>
    transport.fetch(`${server}${path}`, { method, body, headers: { Authorization: basic(user), ...headers } });
  const created = async (answer: Promise<Response>, path: string) => {
    const response = await answer;
    if (response.status !== 201) throw new Error(`${path}: ${response.status} ${await response.text()}`);
    return path;
  };
  return {
    server,
    fetch: transport.fetch,
    config: (user) => ({ server, username: user, authorization: basic(user), displayName: user, fetch: transport.fetch }),
    request,
    makeCalendar(user, segment, displayName, components) {
      const path = `/remote.php/dav/calendars/${user}/${segment}/`;
      const comps = components.map((name) => `<C:comp name="${name}"/>`).join("");
      const body =
        '<?xml version="1.0" encoding="utf-8"?><C:mkcalendar xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">' +
        `<D:set><D:prop><D:displayname>${displayName}</D:displayname>` +
        `<C:supported-calendar-component-set>${comps}</C:supported-calendar-component-set></D:prop></D:set></C:mkcalendar>`;
      return created(request(user, "MKCALENDAR", path, body, { "Content-Type": "application/xml" }), path);
    },
    makeAddressBook(user, segment, displayName) {
      const path = `/remote.php/dav/addressbooks/users/${user}/${segment}/`;
      const body =
        '<?xml version="1.0" encoding="utf-8"?><D:mkcol xmlns:D="DAV:" xmlns:CR="urn:ietf:params:xml:ns:carddav">' +
        `<D:set><D:prop><D:resourcetype><D:collection/><CR:addressbook/></D:resourcetype>` +
        `<D:displayname>${displayName}</D:displayname></D:prop></D:set></D:mkcol>`;
      return created(request(user, "MKCOL", path, body, { "Content-Type": "application/xml" }), path);
    },
    async stop() {
      process.removeListener("exit", kill);
      transport.close();
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        await exited;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
