// The test cloud server itself: where its WebDAV answers are generic they are checked against
// Debian's Apache mod_dav answering the same requests; the rest against what the client relies on.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createTrustingFetch } from "./fetch.mjs";
import { createCloudServer, type CloudServer } from "./server.mjs";

const APACHE = "/usr/sbin/apache2";
const AUTH = `Basic ${Buffer.from("anne:mot-de-passe-anne").toString("base64")}`;
const FILES = "/remote.php/dav/files/anne";

let server: CloudServer;
let fetch: ReturnType<typeof createTrustingFetch>;

beforeAll(async () => {
  server = await createCloudServer({
    users: [
      { id: "anne", password: "mot-de-passe-anne", quota: 1000 },
      { id: "marie", password: "mot-de-passe-marie" },
      { id: "léa@x.fr", password: "mot-de-passe-lea" },
    ],
  });
  fetch = createTrustingFetch(server.ca);
  server.seed("anne", "/cmp", { folder: true });
});
afterAll(() => server.close());

async function call(method: string, path: string, init: { headers?: Record<string, string>; body?: string } = {}) {
  const response = await fetch(`${server.url}${path}`, { method, headers: { Authorization: AUTH, ...init.headers }, body: init.body ?? null });
  return { status: response.status, text: await response.text(), headers: response.headers };
}

async function freePort(): Promise<number> {
  const probe = createServer();
  await new Promise<void>((resolve) => probe.listen(0, "127.0.0.1", resolve));
  const address = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return typeof address === "object" && address ? address.port : 0;
}

interface Step {
  readonly method: string;
  readonly path: string;
  readonly headers?: Record<string, string>;
  readonly body?: string;
}

/** A private Apache with mod_dav on loopback, plain HTTP: it settles how plain WebDAV answers. */
async function startApache() {
  const dir = mkdtempSync(join(tmpdir(), "norvel-apache-"));
  const port = await freePort();
  const modules = "/usr/lib/apache2/modules";
  execFileSync("mkdir", ["-p", join(dir, "files"), join(dir, "run")]);
  execFileSync("chmod", ["-R", "777", dir]);
  const conf = join(dir, "httpd.conf");
  writeFileSync(
    conf,
    [
      `ServerRoot "${dir}"`,
      `PidFile "${dir}/run/httpd.pid"`,
      `Listen 127.0.0.1:${port}`,
      "ServerName localhost",
      "User nobody",
      "Group nogroup",
      `ErrorLog "${dir}/error.log"`,
      `LoadModule mpm_prefork_module ${modules}/mod_mpm_prefork.so`,
      `LoadModule authz_core_module ${modules}/mod_authz_core.so`,
      `LoadModule mime_module ${modules}/mod_mime.so`,
      `LoadModule dav_module ${modules}/mod_dav.so`,
      `LoadModule dav_fs_module ${modules}/mod_dav_fs.so`,
      "TypesConfig /etc/mime.types",
      `DAVLockDB "${dir}/run/davlock"`,
      `DocumentRoot "${dir}/files"`,
      `<Directory "${dir}/files">`,
      "  Dav On",
      "  Require all granted",
      "</Directory>",
      "",
    ].join("\n"),
  );
  execFileSync(APACHE, ["-f", conf, "-k", "start"]);
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i += 1) {
    try {
      await globalThis.fetch(base, { method: "OPTIONS" });
      break;
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
  return {
    async run(step: Step) {
      const headers = Object.fromEntries(Object.entries(step.headers ?? {}).map(([k, v]) => [k, v.replace("{base}", base)]));
      const response = await globalThis.fetch(`${base}${step.path}`, { method: step.method, headers, body: step.body ?? null });
      await response.arrayBuffer();
      return response.status;
    },
    async stop() {
      const pid = Number(readFileSync(join(dir, "run", "httpd.pid"), "utf8").trim());
      process.kill(pid, "SIGTERM");
      for (let i = 0; i < 100 && existsSync(join(dir, "run", "httpd.pid")); i += 1) await new Promise((r) => setTimeout(r, 50));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

describe.skipIf(!existsSync(APACHE))("plain WebDAV answers, against Apache mod_dav", () => {
  // Each row is one request after the rows before it, on a fresh tree on both servers.
  const steps: readonly (Step & { readonly note: string })[] = [
    { note: "new folder", method: "MKCOL", path: "/a" },
    { note: "existing folder", method: "MKCOL", path: "/a" },
    { note: "folder in a missing parent", method: "MKCOL", path: "/x/y" },
    { note: "folder with a body", method: "MKCOL", path: "/b", body: "x" },
    { note: "file in a missing parent", method: "PUT", path: "/x/f.txt", body: "f" },
    { note: "new file", method: "PUT", path: "/a/f.txt", body: "f" },
    { note: "replaced file", method: "PUT", path: "/a/f.txt", body: "f2" },
    { note: "creation only, on a file", method: "PUT", path: "/a/f.txt", body: "f3", headers: { "If-None-Match": "*" } },
    { note: "creation only, on a new name", method: "PUT", path: "/a/g.txt", body: "g", headers: { "If-None-Match": "*" } },
    { note: "rewrite of another version", method: "PUT", path: "/a/f.txt", body: "f4", headers: { "If-Match": '"autre"' } },
    { note: "move onto a file, no overwrite", method: "MOVE", path: "/a/f.txt", headers: { Destination: "{base}/a/g.txt", Overwrite: "F" } },
    { note: "copy onto a file, no overwrite", method: "COPY", path: "/a/f.txt", headers: { Destination: "{base}/a/g.txt", Overwrite: "F" } },
    { note: "move onto a file, overwrite", method: "MOVE", path: "/a/f.txt", headers: { Destination: "{base}/a/g.txt", Overwrite: "T" } },
    { note: "move to a new name", method: "MOVE", path: "/a/g.txt", headers: { Destination: "{base}/a/h.txt" } },
    { note: "move onto itself", method: "MOVE", path: "/a/h.txt", headers: { Destination: "{base}/a/h.txt" } },
    { note: "sub-folder", method: "MKCOL", path: "/a/sub" },
    { note: "move a folder into itself", method: "MOVE", path: "/a", headers: { Destination: "{base}/a/sub/a" } },
    { note: "copy a folder into itself", method: "COPY", path: "/a", headers: { Destination: "{base}/a/sub/a" } },
    { note: "copy to a new name", method: "COPY", path: "/a/h.txt", headers: { Destination: "{base}/a/i.txt" } },
    { note: "delete a missing file", method: "DELETE", path: "/rien" },
    { note: "list a missing folder", method: "PROPFIND", path: "/rien", headers: { Depth: "1" } },
    { note: "list a folder", method: "PROPFIND", path: "/a/", headers: { Depth: "1" } },
    { note: "delete a file", method: "DELETE", path: "/a/h.txt" },
  ];

  it("answers every row with Apache's status", async () => {
    const apache = await startApache();
    try {
      const ours: number[] = [];
      const theirs: number[] = [];
      for (const step of steps) {
        theirs.push(await apache.run(step));
        const headers = Object.fromEntries(
          Object.entries(step.headers ?? {}).map(([k, v]) => [k, v.replace("{base}", `${server.url}${FILES}/cmp`)]),
        );
        ours.push((await call(step.method, `${FILES}/cmp${step.path}`, { headers, ...(step.body ? { body: step.body } : {}) })).status);
      }
      const rows = steps.map((step, i) => `${step.note}: ${ours[i]}`);
      expect(rows).toEqual(steps.map((step, i) => `${step.note}: ${theirs[i]}`));
    } finally {
      await apache.stop();
    }
  });
});

describe("what the real server adds to WebDAV", () => {
  it("refuses without credentials, with wrong ones, and in another user's space", async () => {
    const bare = await fetch(`${server.url}${FILES}/`, { method: "PROPFIND" });
    expect(bare.status).toBe(401);
    expect(bare.headers.get("www-authenticate")).toMatch(/^Basic /);
    const wrong = await fetch(`${server.url}${FILES}/`, { method: "PROPFIND", headers: { Authorization: `Basic ${Buffer.from("anne:non").toString("base64")}` } });
    expect(wrong.status).toBe(401);
    expect((await call("PROPFIND", "/remote.php/dav/files/marie/")).status).toBe(403);
  });

  it("answers the user's principal with its calendar addresses, the mail address first and the principal last", async () => {
    const asked =
      '<d:propfind xmlns:d="DAV:" xmlns:cal="urn:ietf:params:xml:ns:caldav" xmlns:s="http://sabredav.org/ns" xmlns:x="urn:x">' +
      "<d:prop><cal:calendar-user-address-set/><s:email-address/><x:autre/></d:prop></d:propfind>";
    const answer = await call("PROPFIND", "/remote.php/dav/principals/users/anne/", { headers: { Depth: "0" }, body: asked });
    expect(answer.status).toBe(207);
    const [found, missing] = answer.text.split("HTTP/1.1 200 OK");
    expect(found).toContain(
      "<cal:calendar-user-address-set><d:href>mailto:anne@example.test</d:href><d:href>/remote.php/dav/principals/users/anne/</d:href></cal:calendar-user-address-set>",
    );
    expect(found).toContain("<s:email-address>anne@example.test</s:email-address>");
    expect(missing).toMatch(/<x:autre xmlns:x="urn:x"\/>.*404 Not Found/);
    expect((await call("PROPFIND", "/remote.php/dav/principals/users/personne/", { headers: { Depth: "0" } })).status).toBe(404);
  });

  it("joins chunks in the order of their names and checks the announced total", async () => {
    const uploads = "/remote.php/dav/uploads/anne/t1";
    expect((await call("MKCOL", uploads)).status).toBe(201);
    for (const [name, body] of [["1", "a"], ["2", "b"], ["10", "c"]]) expect((await call("PUT", `${uploads}/${name}`, { body })).status).toBe(201);
    const wrong = await call("MOVE", `${uploads}/.file`, { headers: { Destination: `${server.url}${FILES}/joint.txt`, "OC-Total-Length": "4" } });
    expect(wrong.status).toBe(400);
    expect(wrong.text).toContain("Chunks on server do not sum up to 4 but to 3 bytes");
    expect(server.uploads("anne").get("t1")?.size).toBe(3);
    const done = await call("MOVE", `${uploads}/.file`, { headers: { Destination: `${server.url}${FILES}/joint.txt`, "OC-Total-Length": "3" } });
    expect(done.status).toBe(201);
    expect(done.headers.get("oc-fileid")).toMatch(/^\d{8}ocnorvel$/);
    // "10" sorts before "2": this is why the client pads chunk numbers.
    expect(server.read("anne", "/joint.txt")?.toString()).toBe("acb");
    expect(server.uploads("anne").has("t1")).toBe(false);
  });

  it("refuses what would pass the quota", async () => {
    expect((await call("PUT", `${FILES}/gros.bin`, { body: "x".repeat(2000) })).status).toBe(507);
  });

  it("searches by type and name, honours the order and the limit", async () => {
    for (let i = 1; i <= 5; i += 1) server.seed("anne", `/Photos/img${i}.jpg`, { size: 1, modified: Date.UTC(2026, 0, i) });
    server.seed("anne", "/Photos/Été.txt", { content: "t" });
    const body = (where: string, order = "", limit = 3) =>
      `<?xml version="1.0"?><d:searchrequest xmlns:d="DAV:"><d:basicsearch><d:select><d:prop><d:displayname/></d:prop></d:select>` +
      `<d:from><d:scope><d:href>/files/anne/Photos</d:href><d:depth>infinity</d:depth></d:scope></d:from>` +
      `<d:where>${where}</d:where>${order}<d:limit><d:nresults>${limit}</d:nresults></d:limit></d:basicsearch></d:searchrequest>`;
    const names = async (xml: string) => {
      const answer = await call("SEARCH", "/remote.php/dav", { body: xml, headers: { "Content-Type": "application/xml" } });
      expect(answer.status).toBe(207);
      return [...answer.text.matchAll(/<d:displayname>([^<]*)<\/d:displayname>/g)].map((m) => m[1]);
    };
    const images = "<d:like><d:prop><d:getcontenttype/></d:prop><d:literal>image/%</d:literal></d:like>";
    const newest = "<d:orderby><d:order><d:prop><d:getlastmodified/></d:prop><d:descending/></d:order></d:orderby>";
    expect(await names(body(images, newest))).toEqual(["img5.jpg", "img4.jpg", "img3.jpg"]);
    expect(await names(body(images, "", 10))).toHaveLength(5);
    // Case ignored on every database; accents as written on PostgreSQL, ignored by MySQL's collation.
    const named = (word: string) => body(`<d:like><d:prop><d:displayname/></d:prop><d:literal>%${word}%</d:literal></d:like>`);
    expect(await names(named("été"))).toEqual(["Été.txt"]);
    expect(await names(named("ete"))).toEqual([]);
    server.configure({ database: "mysql" });
    try {
      expect(await names(named("ete"))).toEqual(["Été.txt"]);
    } finally {
      server.configure({ database: "postgresql" });
    }
    const elsewhere = body(images).replace("/files/anne/Photos", "/files/marie");
    expect((await call("SEARCH", "/remote.php/dav", { body: elsewhere })).status).toBe(404);
  });

  // The limit as SearchDAV's XML/Limit.php reads it and apps/dav/lib/Files/FileSearchBackend.php
  // applies it: firstresult the rank of the first hit, nresults how many, 100 when absent.
  it.each([
    ["a page from rank 2", "<d:nresults>2</d:nresults><sd:firstresult>2</sd:firstresult>", ["n102", "n103"]],
    ["no nresults: 100", "<sd:firstresult>10</sd:firstresult>", Array.from({ length: 100 }, (_, i) => `n${110 + i}`)],
    ["past the last hit", "<d:nresults>5</d:nresults><sd:firstresult>149</sd:firstresult>", ["n249"]],
    ["firstresult outside the library's namespace: ignored", "<d:nresults>1</d:nresults><d:firstresult>7</d:firstresult>", ["n100"]],
  ])("pages a search: %s", async (_case, limit, expected) => {
    for (let i = 100; i < 250; i += 1) server.seed("anne", `/Rangs/n${i}.txt`, { content: "r" });
    const xml =
      `<?xml version="1.0"?><d:searchrequest xmlns:d="DAV:" xmlns:sd="https://github.com/icewind1991/SearchDAV/ns"><d:basicsearch>` +
      `<d:select><d:prop><d:displayname/></d:prop></d:select>` +
      `<d:from><d:scope><d:href>/files/anne/Rangs</d:href><d:depth>infinity</d:depth></d:scope></d:from>` +
      `<d:where><d:like><d:prop><d:displayname/></d:prop><d:literal>n%</d:literal></d:like></d:where>` +
      `<d:orderby><d:order><d:prop><d:displayname/></d:prop><d:ascending/></d:order></d:orderby>` +
      `<d:limit>${limit}</d:limit></d:basicsearch></d:searchrequest>`;
    const answer = await call("SEARCH", "/remote.php/dav", { body: xml, headers: { "Content-Type": "application/xml" } });
    expect(answer.status).toBe(207);
    const names = [...answer.text.matchAll(/<d:displayname>([^<]*)\.txt<\/d:displayname>/g)].map((m) => m[1]);
    expect(names).toEqual(expected);
  });

  it("keeps deleted files in the trash and restores them beside a newcomer", async () => {
    server.seed("anne", "/Docs/note.txt", { content: "ancienne" });
    expect((await call("DELETE", `${FILES}/Docs/note.txt`)).status).toBe(204);
    const [entry] = server.trashEntries("anne").filter((n) => n.trash?.filename === "note.txt");
    expect(entry!.trash).toMatchObject({ location: "Docs/note.txt" });
    server.seed("anne", "/Docs/note.txt", { content: "nouvelle" });
    const trash = "/remote.php/dav/trashbin/anne";
    const listed = await call("PROPFIND", `${trash}/trash`, {
      headers: { Depth: "1" },
      body: '<d:propfind xmlns:d="DAV:" xmlns:nc="http://nextcloud.org/ns"><d:prop><nc:trashbin-original-location/></d:prop></d:propfind>',
    });
    expect(listed.text).toContain("<nc:trashbin-original-location>Docs/note.txt</nc:trashbin-original-location>");
    const restored = await call("MOVE", `${trash}/trash/${encodeURIComponent(entry!.name)}`, {
      headers: { Destination: `${server.url}${trash}/restore/${encodeURIComponent(entry!.name)}` },
    });
    expect(restored.status).toBe(201);
    expect(server.read("anne", "/Docs/note (restored).txt")?.toString()).toBe("ancienne");
    expect(server.read("anne", "/Docs/note.txt")?.toString()).toBe("nouvelle");
  });

  it("dates a deleted folder and everything in it by the deletion, in both properties", async () => {
    const old = new Date("2026-03-02T09:00:00Z");
    server.seed("anne", "/Vieux/plan.txt", { content: "p", modified: old });
    const seconds = Math.floor(Date.now() / 1000);
    expect((await call("DELETE", `${FILES}/Vieux`)).status).toBe(204);
    const [entry] = server.trashEntries("anne").filter((n) => n.trash?.filename === "Vieux");
    const props =
      '<d:propfind xmlns:d="DAV:" xmlns:nc="http://nextcloud.org/ns"><d:prop><d:getlastmodified/><nc:trashbin-deletion-time/></d:prop></d:propfind>';
    const listed = await call("PROPFIND", `/remote.php/dav/trashbin/anne/trash/${encodeURIComponent(entry!.name)}`, { headers: { Depth: "1" }, body: props });
    expect(listed.status).toBe(207);
    const times = [...listed.text.matchAll(/<d:getlastmodified>([^<]*)<\/d:getlastmodified><nc:trashbin-deletion-time>(\d+)</g)];
    // The folder, then the file it held: the file's own time of 2 March is nowhere.
    expect(times).toHaveLength(2);
    for (const [, modified, deleted] of times) {
      expect(Number(deleted)).toBeGreaterThanOrEqual(seconds);
      expect(Date.parse(modified!) / 1000).toBe(Number(deleted));
    }
  });
});

describe("as the real server reads what the client sends", () => {
  const LEA = `Basic ${Buffer.from("léa@x.fr:mot-de-passe-lea").toString("base64")}`;
  const LEA_FILES = "/remote.php/dav/files/l%C3%A9a%40x.fr";
  const asLea = (method: string, path: string, headers: Record<string, string> = {}, body?: string) =>
    call(method, path, { headers: { Authorization: LEA, ...headers }, ...(body !== undefined ? { body } : {}) });

  it.each([
    ["relative and decoded", 207, "/files/léa@x.fr/Année 2026"],
    ["relative and decoded, escaped", 207, "/files/léa@x.fr/R&amp;D"],
    ["relative and encoded: looked up as written", 404, "/files/l%C3%A9a%40x.fr/Ann%C3%A9e%202026"],
    ["relative with a decoded user and an encoded folder", 404, "/files/léa@x.fr/Ann%C3%A9e%202026"],
    ["relative from the server root: no such path below the DAV root", 404, "/remote.php/dav/files/léa@x.fr/Année 2026"],
    ["absolute and encoded: decoded", 207, "{url}/remote.php/dav/files/l%C3%A9a%40x.fr/Ann%C3%A9e%202026"],
    ["another user's files", 404, "/files/anne"],
  ])("a SEARCH scope %s answers %i", async (_case, status, href) => {
    server.seed("léa@x.fr", "/Année 2026/plan.pdf", { content: "%PDF" });
    server.seed("léa@x.fr", "/R&D/note.txt", { content: "n" });
    const body =
      `<?xml version="1.0"?><d:searchrequest xmlns:d="DAV:"><d:basicsearch><d:select><d:prop><d:displayname/></d:prop></d:select>` +
      `<d:from><d:scope><d:href>${href.replace("{url}", server.url)}</d:href><d:depth>infinity</d:depth></d:scope></d:from>` +
      `<d:where><d:like><d:prop><d:displayname/></d:prop><d:literal>%</d:literal></d:like></d:where></d:basicsearch></d:searchrequest>`;
    expect((await asLea("SEARCH", "/remote.php/dav", { "Content-Type": "application/xml" }, body)).status).toBe(status);
  });

  it.each([
    ["seconds", 201, "1747470615", Date.UTC(2025, 4, 17, 8, 30, 15)],
    ["seconds with a fraction", 201, "1747470615.75", Date.UTC(2025, 4, 17, 8, 30, 15)],
    ["the first day after 1970", 400, "86400", undefined],
    ["hexadecimal", 400, "0x6828", undefined],
    ["a date", 400, "Sat, 17 May 2025 08:30:15 GMT", undefined],
  ])("X-OC-Mtime as %s on a PUT answers %i", async (_case, status, mtime, kept) => {
    const name = `heure-${status}-${mtime.length}.txt`;
    const answer = await asLea("PUT", `${LEA_FILES}/${name}`, { "X-OC-Mtime": mtime }, "x");
    expect(answer.status).toBe(status);
    if (kept !== undefined) {
      expect(answer.headers.get("x-oc-mtime")).toBe("accepted");
      expect(server.find("léa@x.fr", `/${name}`)?.mtime).toBe(kept);
    }
  });

  it("joins by the newer scheme only an upload collection made with a Destination, with a distributed cache and object storage", async () => {
    server.configure({ distributedCache: true, objectStorage: true });
    const big = "x".repeat(5 * 1024 * 1024);
    const uploads = "/remote.php/dav/uploads/l%C3%A9a%40x.fr";
    const target = (name: string) => ({ Destination: `${server.url}${LEA_FILES}/${encodeURIComponent(name)}` });
    // Newer: parts numbered 1 to 10,000, listed by their bare number, all but the last of 5 MiB or more.
    expect((await asLea("MKCOL", `${uploads}/v2`, target("nouveau.bin"))).status).toBe(201);
    expect((await asLea("PUT", `${uploads}/v2/00001`, target("nouveau.bin"), big)).status).toBe(201);
    expect((await asLea("PUT", `${uploads}/v2/00002`, target("nouveau.bin"), "fin")).status).toBe(201);
    expect((await asLea("PUT", `${uploads}/v2/10001`, target("nouveau.bin"), "trop")).status).toBe(400);
    expect([...server.uploads("léa@x.fr").get("v2")!.keys()]).toEqual(["1", "2"]);
    const joined = await asLea("MOVE", `${uploads}/v2/.file`, { ...target("nouveau.bin"), "OC-Total-Length": String(big.length + 3), "X-OC-Mtime": "1747470615" });
    expect(joined.status).toBe(201);
    expect(joined.headers.get("x-oc-mtime")).toBe("accepted");
    expect(server.find("léa@x.fr", "/nouveau.bin")?.mtime).toBe(1747470615000);
    // A part below 5 MiB before the last one: the object store refuses the whole.
    expect((await asLea("MKCOL", `${uploads}/petit`, target("petit.bin"))).status).toBe(201);
    for (const [name, body] of [["1", "a"], ["2", "b"]]) expect((await asLea("PUT", `${uploads}/petit/${name}`, target("petit.bin"), body)).status).toBe(201);
    expect((await asLea("MOVE", `${uploads}/petit/.file`, target("petit.bin"))).status).toBe(400);
    // Older: no Destination at MKCOL, so chunks of any size are files joined in the order of their names.
    expect((await asLea("MKCOL", `${uploads}/v1`)).status).toBe(201);
    expect((await asLea("PUT", `${uploads}/v1/00001`, target("ancien.bin"), "a")).status).toBe(201);
    expect((await asLea("MOVE", `${uploads}/v1/.file`, target("ancien.bin"))).status).toBe(201);
    // On the server's own disk a Destination changes nothing: the older scheme, chunks of any size.
    server.configure({ objectStorage: false });
    expect((await asLea("MKCOL", `${uploads}/disque`, target("disque.bin"))).status).toBe(201);
    expect((await asLea("PUT", `${uploads}/disque/00001`, target("disque.bin"), "a")).status).toBe(201);
    expect((await asLea("MOVE", `${uploads}/disque/.file`, target("disque.bin"))).status).toBe(201);
    expect(server.assemblies.at(-1)).toMatchObject({ target: "/disque.bin", scheme: "v1" });
    // Nor does it without a distributed cache.
    server.configure({ distributedCache: false, objectStorage: true });
    expect((await asLea("MKCOL", `${uploads}/sans-cache`, target("sans-cache.bin"))).status).toBe(201);
    for (const [name, body] of [["00001", "a"], ["00002", "b"]]) expect((await asLea("PUT", `${uploads}/sans-cache/${name}`, target("sans-cache.bin"), body)).status).toBe(201);
    expect((await asLea("MOVE", `${uploads}/sans-cache/.file`, { ...target("sans-cache.bin"), "OC-Total-Length": "2" })).status).toBe(201);
    expect(new TextDecoder().decode(server.read("léa@x.fr", "/sans-cache.bin"))).toBe("ab");
    expect(server.assemblies.filter((a) => a.user === "léa@x.fr").map((a) => `${a.target} ${a.scheme}`)).toEqual([
      "/nouveau.bin v2",
      "/ancien.bin v1",
      "/disque.bin v1",
      "/sans-cache.bin v1",
    ]);
    server.configure({ objectStorage: false });
  });
});

/** The server reads expiry dates in the user's zone (Europe/Paris unless told). */
function todayInParis(): string {
  return new Intl.DateTimeFormat("en-CA", { timeZone: "Europe/Paris", year: "numeric", month: "2-digit", day: "2-digit" }).format(new Date());
}

describe("OCS", () => {
  const ocs = async (method: string, route: string, body?: string) => {
    const answer = await call(method, `/ocs/v2.php${route}${route.includes("?") ? "&" : "?"}format=json`, {
      headers: { "OCS-APIRequest": "true", ...(body ? { "Content-Type": "application/x-www-form-urlencoded" } : {}) },
      ...(body ? { body } : {}),
    });
    const json = JSON.parse(answer.text) as { ocs: { meta: { statuscode: number }; data: Record<string, unknown> } };
    return { status: answer.status, json };
  };

  it("answers the user with the quota, the login matched without regard to case", async () => {
    const anne = await ocs("GET", "/cloud/user");
    expect(anne.json.ocs.data).toMatchObject({ id: "anne", "display-name": "anne", quota: { total: 1000, quota: 1000 } });
    const marie = () =>
      fetch(`${server.url}/ocs/v2.php/cloud/user?format=json`, {
        headers: { Authorization: `Basic ${Buffer.from("MARIE:mot-de-passe-marie").toString("base64")}` },
      }).then(async (answer) => (await answer.json()).ocs.data);
    // No quota, since Nextcloud 31: unlimited, without a look at the disk.
    expect(await marie()).toMatchObject({ id: "marie", quota: { free: -3, used: 0, total: -3, quota: -3, relative: 0 } });
    // Before: what is used plus the disk's free space.
    server.configure({ storageInfo: "disk" });
    try {
      expect(await marie()).toMatchObject({ id: "marie", quota: { free: 2 ** 40, used: 0, total: 2 ** 40, quota: -3 } });
    } finally {
      server.configure({ storageInfo: "quota" });
    }
  });

  it("says a refusal in the envelope, in the HTTP status as well on v2 only, and an unknown route with 404", async () => {
    const refused = await ocs("POST", "/apps/files_sharing/api/v1/shares", "path=/absent&shareType=3");
    expect(refused.status).toBe(404);
    expect(refused.json.ocs.meta).toMatchObject({ statuscode: 404, message: "Wrong path, file/folder does not exist" });
    const v1 = await call("POST", "/ocs/v1.php/apps/files_sharing/api/v1/shares?format=json", {
      headers: { "OCS-APIRequest": "true", "Content-Type": "application/x-www-form-urlencoded" },
      body: "path=/absent&shareType=3",
    });
    expect(v1.status).toBe(200);
    expect(JSON.parse(v1.text).ocs.meta.statuscode).toBe(404);
    expect((await ocs("GET", "/apps/inconnue")).status).toBe(404);
  });

  it("refuses a missing login with its own envelope, 401 on both versions", async () => {
    for (const version of ["v1", "v2"]) {
      const answer = await fetch(`${server.url}/ocs/${version}.php/cloud/user?format=json`, { headers: { "OCS-APIRequest": "true" } });
      expect(answer.status).toBe(401);
      expect((await answer.json()).ocs.meta).toMatchObject({ statuscode: 997, message: "Current user is not logged in" });
    }
  });

  it("puts a link's password hash in share_with, and a user share's recipient", async () => {
    server.seed("anne", "/partagé.txt", { content: "p" });
    const link = await ocs("POST", "/apps/files_sharing/api/v1/shares", "path=/partag%C3%A9.txt&shareType=3&password=secret-du-lien");
    expect(link.status).toBe(200);
    const hash = link.json.ocs.data.share_with;
    expect(hash).toEqual(link.json.ocs.data.password);
    expect(typeof hash === "string" && hash !== "" && !hash.includes("secret-du-lien")).toBe(true);
    const open = await ocs("POST", "/apps/files_sharing/api/v1/shares", "path=/partag%C3%A9.txt&shareType=3");
    expect(open.json.ocs.data.share_with).toBeNull();
    const user = await ocs("POST", "/apps/files_sharing/api/v1/shares", "path=/partag%C3%A9.txt&shareType=0&shareWith=marie");
    expect(user.json.ocs.data).toMatchObject({ share_with: "marie", share_type: 0 });
  });

  it.each([
    ["a link without password where passwords are enforced", 403, { enforceLinkPassword: true }, "shareType=3", "Passwords are enforced for link and mail shares"],
    ["a drop box where public upload is disabled", 403, { allowPublicUpload: false }, "shareType=3&permissions=4", "Public upload disabled by the administrator"],
    ["a drop box on a file", 404, {}, "shareType=3&permissions=4", "Public upload is only possible for publicly shared folders"],
    ["a malformed expiry", 404, {}, "shareType=3&expireDate=03%2F10%2F2030", "Invalid date, date format must be YYYY-MM-DD"],
    ["an expiry in the past", 404, {}, "shareType=3&expireDate=2020-01-01", "Expiration date is in the past"],
    ["an expiry today", 404, {}, `shareType=3&expireDate=${todayInParis()}`, "Expiration date is in the past"],
    ["a mail share without password where passwords are enforced", 403, { enforceLinkPassword: true }, "shareType=4&shareWith=paul%40example.test", "Passwords are enforced for link and mail shares"],
    ["a group nobody belongs to", 404, {}, "shareType=1&shareWith=inconnus", "Please specify a valid group"],
  ])("refuses %s with HTTP %i on v2", async (_case, status, policy, form, message) => {
    server.seed("anne", "/refus.txt", { content: "r" });
    server.setSharing(policy);
    try {
      const refused = await ocs("POST", "/apps/files_sharing/api/v1/shares", `path=/refus.txt&${form}`);
      expect(refused.status).toBe(status);
      expect(refused.json.ocs.meta).toMatchObject({ statuscode: status, message });
    } finally {
      server.setSharing({ enforceLinkPassword: false, allowPublicUpload: true });
    }
  });

  it("writes share_with per share type as formatShare does, and deletes each kind", async () => {
    server.seed("anne", "/types.txt", { content: "t" });
    const route = "/apps/files_sharing/api/v1/shares";
    const made = async (form: string) => (await ocs("POST", route, `path=/types.txt&${form}`)).json.ocs.data;
    const group = await made("shareType=1&shareWith=users");
    expect(group).toMatchObject({ share_type: 1, share_with: "users", share_with_displayname: "users" });
    const mail = await made("shareType=4&shareWith=paul%40example.test");
    expect(mail).toMatchObject({ share_type: 4, share_with: "paul@example.test", share_with_displayname: "paul@example.test" });
    // The link of a mail share goes by mail: no url in the record.
    expect(mail).not.toHaveProperty("url");
    const remote = await made("shareType=6&shareWith=paul%40autre.example");
    expect(remote).toMatchObject({ share_type: 6, share_with: "paul@autre.example" });
    const listed = async () => ((await ocs("GET", `${route}?path=/types.txt`)).json.ocs.data as unknown as { id: string }[]).map((r) => r.id);
    expect(await listed()).toEqual([group.id, mail.id, remote.id]);
    for (const id of [group.id, mail.id, remote.id]) expect((await ocs("DELETE", `${route}/${String(id)}`)).status).toBe(200);
    expect(await listed()).toEqual([]);
  });

  it("finds accounts to share with: exactly by id, display name or address, letter case aside; partly otherwise", async () => {
    const found = async (search: string) => {
      const data = (await ocs("GET", `/apps/files_sharing/api/v1/sharees?search=${encodeURIComponent(search)}&itemType=file&shareType[]=0`)).json.ocs.data as unknown as {
        exact: { users: { value: { shareWith: string } }[] };
        users: { value: { shareWith: string } }[];
      };
      return { exact: data.exact.users.map((u) => u.value.shareWith), partial: data.users.map((u) => u.value.shareWith) };
    };
    expect(await found("MARIE@example.test")).toEqual({ exact: ["marie"], partial: [] });
    expect(await found("marie")).toEqual({ exact: ["marie"], partial: [] });
    expect(await found("mar")).toEqual({ exact: [], partial: ["marie"] });
    // Never oneself.
    expect(await found("anne")).toEqual({ exact: [], partial: [] });
  });

  it("opens without an editorId only a default type of an editor, as the direct-editing manager", async () => {
    server.seed("anne", "/compte.odt", { size: 1 });
    const root = "/apps/files/api/v1/directEditing";
    const open = (query: string) => ocs("POST", `${root}/open?path=${encodeURIComponent("/compte.odt")}${query}`);
    const alone = await open("");
    expect(alone.status).toBe(403);
    expect(alone.json.ocs.data).toEqual({ message: "Failed to open file: No default editor found for files mimetype" });
    expect((await open("&editorId=onlyoffice")).status).toBe(200);
    expect((await open("&editorId=inconnu")).json.ocs.data).toEqual({ message: "Failed to open file: Editor inconnu is unknown" });
  });

  it.each([".htaccess", ".HTACCESS", "envoi.part", "film.mp4.FILEPART", "a".repeat(251), "é".repeat(126), "ligne\u0001.txt"])(
    "refuses the file name validator's %j with 400 on PUT, MKCOL and MOVE",
    async (name) => {
      server.seed("anne", "/valide.txt", { content: "v" });
      const at = `${FILES}/${encodeURIComponent(name)}`;
      expect((await call("PUT", at, { body: "x" })).status).toBe(400);
      expect((await call("MKCOL", at)).status).toBe(400);
      expect((await call("MOVE", `${FILES}/valide.txt`, { headers: { Destination: `${server.url}${at}` } })).status).toBe(400);
      expect(server.find("anne", "/valide.txt")).toBeDefined();
    },
  );

  it("opens and creates documents through direct editing", async () => {
    server.seed("anne", "/Rapport.docx", { size: 10 });
    const root = "/apps/files/api/v1/directEditing";
    expect(Object.keys((await ocs("GET", root)).json.ocs.data.editors as object)).toEqual(["onlyoffice"]);
    const opened = await ocs("POST", `${root}/open?path=${encodeURIComponent("/Rapport.docx")}`);
    const address = opened.json.ocs.data.url as string;
    expect(address).toMatch(new RegExp(`^${server.url}/apps/files/directEditing/[0-9a-f]+$`));
    expect((await fetch(address)).status).toBe(200);
    expect((await fetch(address)).status).toBe(404);
    const create = (path: string) => ocs("POST", `${root}/create`, `path=${encodeURIComponent(path)}&editorId=onlyoffice&creatorId=onlyoffice_docx`);
    expect((await create("/Nouveau document.docx")).json.ocs.meta.statuscode).toBe(200);
    expect(server.find("anne", "/Nouveau document.docx")?.mime).toBe("application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    expect((await create("/Nouveau document.docx")).json.ocs.meta.statuscode).toBe(403);
    server.setDirectEditing(null);
    expect((await ocs("GET", root)).status).toBe(404);
  });
});

describe("as a child process", () => {
  it("prints its port and CA, serves, and ends on SIGTERM", async () => {
    const child = spawn(process.execPath, [join(import.meta.dirname, "start.mjs"), "--user", "paul:mot-de-passe-paul:5000"], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    const line = await new Promise<string>((resolve, reject) => {
      let text = "";
      child.stdout.on("data", (chunk: Buffer) => {
        text += chunk.toString();
        if (text.includes("\n")) resolve(text.split("\n")[0]!);
      });
      child.once("exit", () => reject(new Error("the server ended before printing its port")));
    });
    const started = JSON.parse(line) as { port: number; url: string; caFile: string };
    const answer = await createTrustingFetch(readFileSync(started.caFile, "utf8"))(`${started.url}/ocs/v2.php/cloud/user?format=json`, {
      headers: { Authorization: `Basic ${Buffer.from("paul:mot-de-passe-paul").toString("base64")}` },
    });
    expect((await answer.json()).ocs.data.quota.total).toBe(5000);
    const ended = new Promise<number | null>((resolve) => child.once("exit", resolve));
    child.kill("SIGTERM");
    expect(await ended).toBe(0);
    expect(existsSync(started.caFile)).toBe(false);
  });
});
