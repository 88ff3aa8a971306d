import { describe, expect, it } from "vitest";
import { ok, type Result } from "@norvel/types";
import type { DavRequest, DavResponse, NextcloudClient, NextcloudConfig } from "../client";
import { buildPropfindBody, buildProppatchBody, DAV_ROOT, XML_CONTENT_TYPE } from "./bodies";
import { DEFAULT_CHUNK_SIZE, transferIdFor } from "./chunked";
import { copy, davDelete, mkcol, move, propfind, proppatch, put, report, search } from "./methods";

const SERVER = "https://cloud.example.test";
const MULTISTATUS = '<?xml version="1.0"?><d:multistatus xmlns:d="DAV:"></d:multistatus>';

/** Records what the WebDAV layer hands the client, below any real HTTP. */
function recording(text = MULTISTATUS) {
  const calls: DavRequest[] = [];
  const answer = async (request: DavRequest): Promise<Result<DavResponse>> => {
    calls.push(request);
    return ok({ status: 207, text, headers: new Headers() });
  };
  const client: NextcloudClient = {
    config: { server: SERVER, username: "anne", authorization: "Basic x" } satisfies NextcloudConfig,
    request: answer,
    requestBlob: async () => ok(new Blob()),
    ocs: async () => ok(undefined),
    url: (path) => `${SERVER}${path}`,
  };
  return { client, calls };
}

const signal = new AbortController().signal;
const FILE = "/remote.php/dav/files/anne/Chantiers 2026/Devis n°12.pdf";
const ENCODED = "/remote.php/dav/files/anne/Chantiers%202026/Devis%20n%C2%B012.pdf";

describe("one request per method", () => {
  it.each<[string, (c: NextcloudClient) => Promise<unknown>, Partial<DavRequest>]>([
    [
      "propfind, depth 1 by default",
      (c) => propfind(c, FILE),
      { method: "PROPFIND", path: ENCODED, headers: { Depth: "1", "Content-Type": XML_CONTENT_TYPE }, body: buildPropfindBody() },
    ],
    [
      "propfind with depth, props and options",
      (c) => propfind(c, FILE, "0", ["d:getetag"], { signal, timeoutMs: 5000 }),
      { method: "PROPFIND", headers: { Depth: "0", "Content-Type": XML_CONTENT_TYPE }, body: buildPropfindBody(["d:getetag"]), signal, timeoutMs: 5000 },
    ],
    ["report", (c) => report(c, FILE, "<x/>"), { method: "REPORT", path: ENCODED, headers: { Depth: "0", "Content-Type": XML_CONTENT_TYPE }, body: "<x/>" }],
    ["search, on the DAV root", (c) => search(c, "<s/>"), { method: "SEARCH", path: DAV_ROOT, headers: { "Content-Type": XML_CONTENT_TYPE }, body: "<s/>" }],
    ["mkcol", (c) => mkcol(c, FILE), { method: "MKCOL", path: ENCODED }],
    ["mkcol with headers", (c) => mkcol(c, FILE, { headers: { Destination: "d" } }), { method: "MKCOL", headers: { Destination: "d" } }],
    [
      "proppatch",
      (c) => proppatch(c, FILE, { "oc:favorite": "1" }),
      { method: "PROPPATCH", headers: { "Content-Type": XML_CONTENT_TYPE }, body: buildProppatchBody({ "oc:favorite": "1" }) },
    ],
    ["put, five minutes by default", (c) => put(c, FILE, "abc"), { method: "PUT", path: ENCODED, headers: {}, body: "abc", timeoutMs: 300_000 }],
    [
      "put with a type, a creation and a time-out",
      (c) => put(c, FILE, "abc", { contentType: "application/pdf", createOnly: true, timeoutMs: 10 }),
      { headers: { "Content-Type": "application/pdf", "If-None-Match": "*" }, timeoutMs: 10 },
    ],
    [
      "put with the local file's time, in whole seconds",
      (c) => put(c, FILE, "abc", { lastModified: 1_747_470_615_750, headers: { Destination: "d" } }),
      { headers: { "X-OC-Mtime": "1747470615", Destination: "d" }, timeoutMs: 300_000 },
    ],
    ["put with a time the server would refuse sends none", (c) => put(c, FILE, "abc", { lastModified: 86_400_000 }), { headers: {}, timeoutMs: 300_000 }],
    ["delete", (c) => davDelete(c, FILE), { method: "DELETE", path: ENCODED }],
    [
      "move without overwriting by default",
      (c) => move(c, FILE, "/remote.php/dav/files/anne/Archives 2025/a b.pdf"),
      { method: "MOVE", path: ENCODED, headers: { Destination: `${SERVER}/remote.php/dav/files/anne/Archives%202025/a%20b.pdf`, Overwrite: "F" } },
    ],
    [
      "copy with overwriting",
      (c) => copy(c, FILE, "/x", { overwrite: true }),
      { method: "COPY", headers: { Destination: `${SERVER}/x`, Overwrite: "T" } },
    ],
  ])("%s", async (_name, call, expected) => {
    const { client, calls } = recording();
    await call(client);
    expect(calls).toHaveLength(1);
    expect(calls[0]).toMatchObject(expected);
    if (expected.headers) expect(calls[0]!.headers).toEqual(expected.headers);
    if (expected.timeoutMs === undefined) expect(calls[0]!.timeoutMs).toBeUndefined();
  });

  it("put reports progress before sending and after acceptance only", async () => {
    const { client } = recording();
    const points: [number, number][] = [];
    await put(client, FILE, new Blob([new Uint8Array(1234)]), { onProgress: (a, b) => points.push([a, b]) });
    await put(client, FILE, new Uint8Array(7), { onProgress: (a, b) => points.push([a, b]) });
    expect(points).toEqual([[0, 1234], [1234, 1234], [0, 7], [7, 7]]);
  });
});

describe("listing answers", () => {
  it.each([
    ["d: prefix", '<d:multistatus xmlns:d="DAV:"/>', true],
    ["capital prefix", '<D:MultiStatus xmlns:D="DAV:"></D:MultiStatus>', true],
    ["no prefix", '<multistatus xmlns="DAV:"></multistatus>', true],
    ["an HTML page", "<html><body>Maintenance</body></html>", false],
    ["empty", "", false],
  ])("%s", async (_name, text, accepted) => {
    const { client } = recording(text);
    const result = await propfind(client, "/remote.php/dav/files/anne/Chantiers");
    if (accepted) {
      expect(result).toEqual({ ok: true, value: [] });
    } else {
      expect(result).toMatchObject({
        ok: false,
        error: {
          code: "upstream_unavailable",
          message: "Réponse non conforme sur /remote.php/dav/files/anne/Chantiers",
          userMessage: "Le serveur NorvelCloud a renvoyé une réponse inattendue.",
        },
      });
    }
  });
});

describe("transfer ids", () => {
  it.each([
    ["abc", 3, undefined, "norvel-62f542be-3"],
    ["abc", 3, 0, "norvel-5617c58a-3"],
  ])("%s of %i bytes at %s", (target, size, time, expected) => {
    expect(transferIdFor(target, size, time)).toBe(expected);
  });

  it("hashes code points, not UTF-16 units, and writes the size in base 36", () => {
    // Reference value computed over code points outside this code; a loop over UTF-16 units
    // would give another id for the astral character.
    expect(transferIdFor("/🎉", 26_214_400, 1)).toBe("norvel-2c8b713d-flv5s");
  });

  it("an absent time and the time 0 give different ids; the same file always the same", () => {
    expect(transferIdFor("/f", 10)).not.toBe(transferIdFor("/f", 10, 0));
    expect(transferIdFor("/f", 10, 5)).toBe(transferIdFor("/f", 10, 5));
  });

  it("chunks of another size than the usual go to a collection of their own, the usual keep theirs", () => {
    expect(transferIdFor("abc", 3, undefined, DEFAULT_CHUNK_SIZE)).toBe("norvel-62f542be-3");
    expect(transferIdFor("abc", 3, undefined, 2 * 1024 * 1024)).toBe("norvel-62f542be-3-18y68");
  });
});
