// What the cloud service sends, as the server's own code reads it, for user ids with an at sign or
// a blank and a folder whose name holds a blank and an accent; the test server answers each point
// as the real one does (a relative SEARCH scope taken literally, v2 refusals with their status,
// a password hash in a link's share_with, the older chunking without Destination, times kept).
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { CloudNode } from "@norvel/types";
import { reach, startCloudPeer, type CloudPeer } from "../../../../../tests/servers/cloud/peer";
import type { CloudService, CreateShareInput, UploadSource } from "../../ports/cloud";
import { createNextcloudCloudService } from "./service";

const MiB = 1024 * 1024;
const FOLDER = "Année 2026";
const USERS = ["anne@x.fr", "jean dupont", "paul"] as const;
const T0 = Date.UTC(2025, 0, 2);
type UserId = (typeof USERS)[number];

let peer: CloudPeer;
/** Bodies of the SEARCH requests, as they left. */
const searches: string[] = [];

beforeAll(async () => {
  peer = await startCloudPeer({
    users: [...USERS.map((id) => ({ id, password: `mot-de-passe ${id}` })), { id: "marie@x.fr", password: "mot-de-passe marie" }],
  });
  for (const user of USERS) {
    peer.server.seed(user, `/${FOLDER}/Devis n°12.pdf`, { content: "%PDF devis" });
    peer.server.seed(user, `/${FOLDER}/plage.jpg`, { size: 10 });
    peer.server.seed(user, "/R&D 2026/devis labo.pdf", { content: "%PDF labo" });
    peer.server.seed(user, "/ailleurs.txt", { content: "devis ailleurs" });
  }
}, 60_000);
afterAll(() => peer.close());

function service(user: string): CloudService {
  return createNextcloudCloudService(
    peer.client(user, {
      beforeRequest: (_url, init) => {
        if (init.method === "SEARCH" && typeof init.body === "string") searches.push(init.body);
      },
    }),
  );
}

function value<T>(result: { ok: true; value: T } | { ok: false; error: { message: string } }): T {
  if (!result.ok) throw new Error(result.error.message);
  return result.value;
}

const since = (mark: number) => peer.server.requests.slice(mark);

function file(name: string, size: number, lastModified?: number): UploadSource {
  const data = new Uint8Array(size).fill(7);
  return { name, size, ...(lastModified !== undefined ? { lastModified } : {}), slice: (start, end) => new Blob([data.subarray(start, end)]) };
}

describe("SEARCH scopes: the decoded path, escaped", () => {
  it.each(
    USERS.flatMap((user) => [
      [user, `/${FOLDER}`, { search: "devis" }, ["Devis n°12.pdf"], `<d:href>/files/${user}/${FOLDER}</d:href>`],
      [user, `/${FOLDER}`, { kinds: ["image"] }, ["plage.jpg"], `<d:href>/files/${user}/${FOLDER}</d:href>`],
      [user, "/R&D 2026", { search: "devis" }, ["devis labo.pdf"], `<d:href>/files/${user}/R&amp;D 2026</d:href>`],
      [user, "/", { search: "devis" }, ["devis labo.pdf", "Devis n°12.pdf"], `<d:href>/files/${user}</d:href>`],
    ] as const),
  )("%s in %s: %o", async (user, folder, query, found, href) => {
    const cloud = service(user);
    const parentId = folder === "/" ? null : (await reach(cloud, folder)).id;
    const mark = searches.length;
    const page = value(await cloud.list({ ...query, parentId }));
    expect(page.items.map((node) => node.name)).toEqual(found);
    expect(searches.slice(mark)).toHaveLength(1);
    expect(searches[mark]).toContain(href);
  });
});

describe("shares: the recipient and the refusals", () => {
  let cloud: CloudService;
  let folder: CloudNode;
  let doc: CloudNode;
  beforeAll(async () => {
    cloud = service("anne@x.fr");
    folder = await reach(cloud, `/${FOLDER}`);
    doc = await reach(cloud, `/${FOLDER}/Devis n°12.pdf`);
  });

  it("takes share_with as the recipient of a user share only, never a link's password hash", async () => {
    const link = value(await cloud.createShare({ nodeId: doc.id, kind: "link", permission: "view", password: "s3cret partage" }));
    const user = value(await cloud.createShare({ nodeId: doc.id, kind: "user", permission: "edit", targetUserId: "marie@x.fr" }));
    const stored = peer.server.shares("anne@x.fr");
    expect(stored.find((s) => String(s.id) === link.id)?.passwordHash).toMatch(/\S/);
    const listed = value(await cloud.listShares(doc.id));
    expect(listed.find((s) => s.id === link.id)).toMatchObject({ kind: "link", passwordProtected: true });
    expect(listed.find((s) => s.id === link.id)).not.toHaveProperty("targetUserId");
    expect(listed.find((s) => s.id === user.id)).toMatchObject({ kind: "user", targetUserId: "marie@x.fr", permission: "edit" });
    expect(link).not.toHaveProperty("targetUserId");
  });

  it.each<[string, Parameters<CloudPeer["server"]["setSharing"]>[0], () => CreateShareInput, Record<string, unknown>]>([
    [
      "a link without password where passwords are enforced",
      { enforceLinkPassword: true },
      () => ({ nodeId: doc.id, kind: "link", permission: "view" }),
      {
        code: "forbidden",
        details: { status: 403, reason: "Passwords are enforced for link and mail shares", serverMessage: "Passwords are enforced for link and mail shares" },
      },
    ],
    [
      "a drop box where public upload is disabled",
      { allowPublicUpload: false },
      () => ({ nodeId: folder.id, kind: "link", permission: "upload" }),
      { code: "forbidden", details: { status: 403, serverMessage: "Public upload disabled by the administrator" } },
    ],
  ])("passes on the server's refusal of %s with its reason", async (_case, policy, input, error) => {
    peer.server.setSharing(policy);
    try {
      const refused = await cloud.createShare(input());
      expect(refused).toMatchObject({ ok: false, error });
      expect(!refused.ok && refused.error.message).toContain(` — ${(error.details as { serverMessage: string }).serverMessage}`);
    } finally {
      peer.server.setSharing({ enforceLinkPassword: false, allowPublicUpload: true });
    }
  });
});

describe("uploads keep the local file's time", () => {
  const T = Date.UTC(2025, 4, 17, 8, 30, 15, 250);
  const truncated = new Date(Math.floor(T / 1000) * 1000).toISOString();

  it.each<[string, UserId, number, number | undefined, string | "now"]>([
    ["a small file", "anne@x.fr", 3, T, truncated],
    ["a large file, in chunks", "anne@x.fr", 11 * MiB, T, truncated],
    ["a small file of a user with a blank", "jean dupont", 3, T, truncated],
    ["a file without a known time", "paul", 3, undefined, "now"],
    ["a time the server would refuse", "paul", 3, 1000, "now"],
  ])("%s", async (_case, user, size, lastModified, expected) => {
    const cloud = service(user);
    const folder = await reach(cloud, `/${FOLDER}`);
    const name = `relevé ${size} ${lastModified ?? "sans"}.bin`;
    const before = Date.now();
    const mark = peer.server.requests.length;
    value(await cloud.upload({ parentId: folder.id, file: file(name, size, lastModified) }));
    const carrier = since(mark).find((r) => r.method === (size > 10 * MiB ? "MOVE" : "PUT"))!;
    expect(carrier.headers["x-oc-mtime"]).toBe(expected === "now" ? undefined : String(Math.floor(T / 1000)));
    const listed = value(await cloud.list({ parentId: folder.id })).items.find((node) => node.name === name)!;
    if (expected === "now") expect(Date.parse(listed.modifiedAt)).toBeGreaterThanOrEqual(Math.floor(before / 1000) * 1000);
    else expect(listed.modifiedAt).toBe(expected);
  });
});

describe("chunked uploads name their Destination on every request", () => {
  it("MKCOL, every chunk and the assembly carry it, and the server joins them by its newer scheme", async () => {
    peer.server.configure({ distributedCache: true, objectStorage: true });
    const cloud = service("anne@x.fr");
    const folder = await reach(cloud, `/${FOLDER}`);
    const mark = peer.server.requests.length;
    const node = value(await cloud.upload({ parentId: folder.id, file: file("film été.mp4", 25 * MiB, T0) }));
    expect(node).toMatchObject({ name: "film été.mp4", size: 25 * MiB });
    const destination = `${peer.server.url}/remote.php/dav/files/anne%40x.fr/Ann%C3%A9e%202026/film%20%C3%A9t%C3%A9.mp4`;
    const uploads = since(mark).filter((r) => r.path.startsWith("/remote.php/dav/uploads/anne%40x.fr/") && r.method !== "PROPFIND");
    expect(uploads.map((r) => `${r.method} ${r.status} ${r.headers.destination}`)).toEqual([
      `MKCOL 201 ${destination}`,
      `PUT 201 ${destination}`,
      `PUT 201 ${destination}`,
      `PUT 201 ${destination}`,
      `MOVE 201 ${destination}`,
    ]);
    expect(peer.server.assemblies.at(-1)).toEqual({ user: "anne@x.fr", target: `/${FOLDER}/film été.mp4`, scheme: "v2" });
  });
});

describe("refusals of the file space with sentences of their own", () => {
  it("a folder created in a folder gone from the server (409)", async () => {
    const cloud = service("paul");
    peer.server.seed("paul", "/Disparu", { folder: true });
    const gone = await reach(cloud, "/Disparu");
    peer.server.trash("paul", "/Disparu");
    expect(await cloud.createFolder(gone.id, "Sous-dossier")).toMatchObject({
      ok: false,
      error: {
        code: "conflict",
        userMessage: "Le dossier qui doit contenir cet élément est introuvable sur le serveur. Il a peut-être été déplacé ou supprimé.",
        details: { status: 409 },
      },
    });
  });

  it("a locked target (423) is reported, not taken for a taken name", async () => {
    const cloud = service("paul");
    peer.server.failNext({ method: "PUT", path: "/verrou.txt", status: 423 });
    const mark = peer.server.requests.length;
    expect(await cloud.upload({ parentId: null, file: file("verrou.txt", 3) })).toMatchObject({
      ok: false,
      error: {
        code: "conflict",
        userMessage: "Cet élément est verrouillé, sans doute parce qu’il est en cours de modification ailleurs. Réessayez dans quelques instants.",
      },
    });
    expect(since(mark).filter((r) => r.method === "PUT")).toHaveLength(1);
  });
});
