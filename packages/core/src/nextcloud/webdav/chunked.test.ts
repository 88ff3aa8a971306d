// The chunked upload against the project's test cloud server over real HTTPS.
import { createHash } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startCloudPeer, type CloudPeer } from "../../../../../tests/servers/cloud/peer";
import type { NextcloudClient } from "../client";
import { putInChunks, transferIdFor, type ChunkedPutInput } from "./chunked";
import { mkcol, put } from "./methods";

const MiB = 1024 * 1024;
const UPLOADS = "/remote.php/dav/uploads/anne";
const FILES = "/remote.php/dav/files/anne";

let peer: CloudPeer;
let client: NextcloudClient;

beforeAll(async () => {
  peer = await startCloudPeer({
    users: [
      { id: "anne", password: "mot-de-passe-anne" },
      { id: "marie@example.test", password: "mot-de-passe-marie" },
    ],
  });
  client = peer.client("anne");
  peer.server.configure({ distributedCache: true, objectStorage: true });
});
afterAll(() => peer.close());

function bytes(size: number, seed = 1): Uint8Array<ArrayBuffer> {
  const data = new Uint8Array(size);
  for (let i = 0; i < size; i += 1) data[i] = (i * seed + (i >>> 12)) & 0xff;
  return data;
}

const digest = (data: Uint8Array | undefined) => (data ? createHash("sha256").update(data).digest("hex") : "absent");

function source(data: Uint8Array<ArrayBuffer>, lastModified = 1_750_000_000_000) {
  return { size: data.length, lastModified, slice: (start: number, end: number) => new Blob([data.subarray(start, end)]) };
}

/** Requests since `mark`, as "METHOD last-segment", with the size of a PUT. */
function since(mark: number) {
  return peer.server.requests
    .slice(mark)
    .map((r) => `${r.method} ${decodeURIComponent(r.path.split("/").pop()!)}${r.method === "PUT" ? ` ${r.bodySize}` : ""}`);
}

async function upload(name: string, data: Uint8Array<ArrayBuffer>, extra: Partial<ChunkedPutInput> = {}) {
  const progress: number[] = [];
  const result = await putInChunks(client, {
    uploadsRoot: UPLOADS,
    target: `${FILES}/${name}`,
    source: source(data),
    onProgress: (done) => progress.push(done),
    ...extra,
  });
  return { result, progress };
}

// Tens of MiB through TLS to the server and back: a minute is short on a loaded machine.
describe("chunked upload", { timeout: 180_000 }, () => {
  // Without a distributed cache, or on a server's own disk (the common self-hosted cases), the
  // server keeps to its older scheme even though every request names the Destination.
  it.each([
    { cache: false, object: true, name: "Relevé 2024.bin", scheme: "v1" },
    { cache: true, object: false, name: "Relevé 2025.bin", scheme: "v1" },
    // Last, so that the cases below meet the newer scheme as set up at the start.
    { cache: true, object: true, name: "Relevé 2026.bin", scheme: "v2" },
  ])("sends 25 MiB as two chunks of 10 MiB and one of 5 MiB, then has the server join them (distributed cache $cache, object storage $object: $scheme)", async ({ cache, object, name, scheme }) => {
    peer.server.configure({ distributedCache: cache, objectStorage: object });
    const data = bytes(25 * MiB);
    const mark = peer.server.requests.length;
    const { result, progress } = await upload(name, data);
    expect(result.ok).toBe(true);
    const id = transferIdFor(`${FILES}/${name}`, data.length, 1_750_000_000_000);
    expect(since(mark)).toEqual([
      `PROPFIND ${id}`,
      `MKCOL ${id}`,
      "PUT 00001 10485760",
      "PUT 00002 10485760",
      "PUT 00003 5242880",
      "MOVE .file",
    ]);
    const assembly = peer.server.requests[peer.server.requests.length - 1]!;
    const destination = `${peer.server.url}${FILES}/${encodeURIComponent(name)}`;
    expect(assembly.headers).toMatchObject({ destination, "oc-total-length": "26214400", overwrite: "F", "x-oc-mtime": "1750000000" });
    // Without a Destination on the collection and every chunk, the server would use its older scheme.
    expect(peer.server.requests.slice(mark + 1).every((r) => r.headers.destination === destination)).toBe(true);
    expect(peer.server.assemblies.at(-1)).toMatchObject({ target: `/${name}`, scheme });
    expect(peer.server.find("anne", `/${name}`)?.mtime).toBe(1_750_000_000_000);
    expect(progress).toEqual([0, 10 * MiB, 20 * MiB, 25 * MiB]);
    expect(digest(peer.server.read("anne", `/${name}`))).toBe(digest(data));
    expect(peer.server.uploads("anne").has(id)).toBe(false);
  });

  it("holds one chunk at a time: each chunk is read only once the one before has reached the server", async () => {
    const data = bytes(25 * MiB, 3);
    const mark = peer.server.requests.length;
    const sentBeforeRead: number[] = [];
    const counted = source(data);
    const watched = {
      ...counted,
      slice: (start: number, end: number) => {
        sentBeforeRead.push(peer.server.requests.slice(mark).filter((r) => r.method === "PUT").length);
        return counted.slice(start, end);
      },
    };
    const { result } = await upload("Un morceau à la fois.bin", data, { source: watched });
    expect(result.ok).toBe(true);
    expect(sentBeforeRead).toEqual([0, 1, 2]);
  });

  it("resumes: a whole chunk is kept, a short one is sent again, and the bytes in place come first", async () => {
    const data = bytes(25 * MiB, 3);
    const target = `${FILES}/repris.bin`;
    const collection = `${UPLOADS}/${transferIdFor(target, data.length, 1_750_000_000_000)}`;
    expect((await mkcol(client, collection)).ok).toBe(true);
    expect((await put(client, `${collection}/00001`, data.slice(0, 10 * MiB))).ok).toBe(true);
    expect((await put(client, `${collection}/00002`, data.slice(10 * MiB, 10 * MiB + 3_000_000))).ok).toBe(true);
    const mark = peer.server.requests.length;
    const { result, progress } = await upload("repris.bin", data);
    expect(result.ok).toBe(true);
    expect(since(mark).slice(1)).toEqual(["PUT 00002 10485760", "PUT 00003 5242880", "MOVE .file"]);
    expect(progress).toEqual([10 * MiB, 10 * MiB, 20 * MiB, 25 * MiB]);
    expect(digest(peer.server.read("anne", "/repris.bin"))).toBe(digest(data));
    // Begun without a Destination, the collection stays with the older scheme to the end.
    expect(peer.server.assemblies.at(-1)).toMatchObject({ target: "/repris.bin", scheme: "v1" });
  });

  it("goes on when the collection exists already but holds no chunk (MKCOL answered 405)", async () => {
    const data = bytes(11 * MiB);
    const id = "norvel-vide-collection";
    expect((await mkcol(client, `${UPLOADS}/${id}`)).ok).toBe(true);
    const mark = peer.server.requests.length;
    const { result } = await upload("vide.bin", data, { newTransferId: () => id });
    expect(result.ok).toBe(true);
    expect(peer.server.requests.slice(mark).map((r) => `${r.method} ${r.status}`)).toEqual([
      "PROPFIND 207",
      "MKCOL 405",
      "PUT 201",
      "PUT 201",
      "MOVE 201",
    ]);
  });

  it("a cancel between two chunks deletes the collection and says so", async () => {
    const data = bytes(25 * MiB);
    const controller = new AbortController();
    let calls = 0;
    const { result } = await upload("annulé.bin", data, {
      signal: controller.signal,
      newTransferId: () => "norvel-annule",
      onProgress: () => {
        calls += 1;
        if (calls === 2) controller.abort();
      },
    });
    expect(result).toMatchObject({ ok: false, error: { code: "cancelled", message: "Envoi annulé", userMessage: "Envoi annulé." } });
    expect(peer.server.requests[peer.server.requests.length - 1]).toMatchObject({ method: "DELETE", status: 204 });
    expect(peer.server.uploads("anne").has("norvel-annule")).toBe(false);
    expect(peer.server.find("anne", "/annulé.bin")).toBeUndefined();
  });

  it("a signal already cancelled sends nothing", async () => {
    const mark = peer.server.requests.length;
    const { result } = await upload("jamais.bin", bytes(11 * MiB), { signal: AbortSignal.abort() });
    expect(result).toMatchObject({ ok: false, error: { code: "cancelled", userMessage: "Envoi annulé." } });
    expect(peer.server.requests.length).toBe(mark);
  });

  it("50 MiB cut off mid-way: the collection stays, and the same call again sends only what is missing", async () => {
    const data = bytes(50 * MiB, 7);
    const id = transferIdFor(`${FILES}/coupé.bin`, data.length, 1_750_000_000_000);
    peer.server.failNext({ method: "PUT", path: "/00003", hangUp: true });
    const first = await upload("coupé.bin", data);
    expect(first.result).toMatchObject({ ok: false, error: { code: "network" } });
    // Parts of the newer scheme, listed by their bare number.
    expect([...peer.server.uploads("anne").get(id)!]).toEqual([
      ["1", 10 * MiB],
      ["2", 10 * MiB],
    ]);
    expect(peer.server.find("anne", "/coupé.bin")).toBeUndefined();

    const mark = peer.server.requests.length;
    const second = await upload("coupé.bin", data);
    expect(second.result.ok).toBe(true);
    expect(since(mark)).toEqual([`PROPFIND ${id}`, "PUT 00003 10485760", "PUT 00004 10485760", "PUT 00005 10485760", "MOVE .file"]);
    expect(second.progress[0]).toBe(20 * MiB);
    expect(digest(peer.server.read("anne", "/coupé.bin"))).toBe(digest(data));
  });

  it("writes the user id once encoded in the upload root", async () => {
    const marie = peer.client("marie@example.test");
    const mark = peer.server.requests.length;
    const result = await putInChunks(marie, {
      uploadsRoot: "/remote.php/dav/uploads/marie@example.test",
      target: "/remote.php/dav/files/marie@example.test/a.bin",
      source: source(bytes(11 * MiB)),
    });
    expect(result.ok).toBe(true);
    const paths = peer.server.requests.slice(mark).map((r) => r.path);
    expect(paths.every((path) => path.startsWith("/remote.php/dav/uploads/marie%40example.test/"))).toBe(true);
    expect(peer.server.requests[peer.server.requests.length - 1]!.headers.destination).toBe(
      `${peer.server.url}/remote.php/dav/files/marie%40example.test/a.bin`,
    );
  });

  it("never overwrites at assembly: a taken target fails and keeps the chunks, another target takes them unsent", async () => {
    const data = bytes(12 * MiB, 5);
    peer.server.seed("anne", "/pris.bin", { content: "déjà là" });
    const first = await upload("pris.bin", data);
    expect(first.result).toMatchObject({ ok: false, error: { code: "conflict" } });
    expect(peer.server.read("anne", "/pris.bin")?.toString()).toBe("déjà là");
    const id = transferIdFor(`${FILES}/pris.bin`, data.length, 1_750_000_000_000);
    expect(peer.server.uploads("anne").get(id)?.size).toBe(2);

    const mark = peer.server.requests.length;
    const taken: string[] = [];
    const second = await upload("pris.bin", data, {
      retarget: async (target) => {
        taken.push(target);
        return { ok: true, value: `${FILES}/pris (2).bin` };
      },
    });
    expect(second.result.ok).toBe(true);
    expect(taken).toEqual([`${FILES}/pris.bin`]);
    expect(since(mark).map((line) => line.split(" ")[0])).toEqual(["PROPFIND", "MOVE", "MOVE"]);
    expect(digest(peer.server.read("anne", "/pris (2).bin"))).toBe(digest(data));
    expect(peer.server.read("anne", "/pris.bin")?.toString()).toBe("déjà là");
  });
});
