// Uploads through the cloud service against the project's test cloud server over HTTPS: names,
// homonyms appearing during the upload, the free-space check and the chunked path.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { CloudNode } from "@norvel/types";
import { reach, startCloudPeer, type ClientOptions, type CloudPeer } from "../../../../../tests/servers/cloud/peer";
import type { CloudService, FolderContent, UploadSource } from "../../ports/cloud";
import { createNextcloudCloudService } from "./service";

const MiB = 1024 * 1024;
const NBSP = "\u00a0";
let peer: CloudPeer;
let run = 0;
let base: string;

beforeAll(async () => {
  peer = await startCloudPeer({
    users: [
      { id: "anne", password: "mot-de-passe-anne", diskFree: "unlimited" },
      { id: "lea", password: "mot-de-passe-lea", quota: 100 * MiB },
      { id: "hugo", password: "mot-de-passe-hugo", diskFree: 30 * MiB },
      { id: "zoe", password: "mot-de-passe-zoe", quota: 0 },
    ],
  });
});
afterAll(() => peer.close());
afterEach(() => peer.server.configure({ storageInfo: "quota" }));
beforeEach(() => {
  run += 1;
  base = `/u${run}`;
  peer.server.seed("anne", base, { folder: true });
});

function service(user = "anne", options?: ClientOptions): CloudService {
  return createNextcloudCloudService(peer.client(user, options));
}

function file(name: string, size: number, extra: Partial<UploadSource> = {}): UploadSource & { readonly data: Uint8Array } {
  const data = new Uint8Array(size);
  for (let i = 0; i < size; i += 4096) data[i] = (i >>> 12) & 0xff;
  return { name, size, lastModified: 1_760_000_000_000, slice: (start, end) => new Blob([data.subarray(start, end)]), data, ...extra };
}

function value<T>(result: { ok: true; value: T } | { ok: false; error: { message: string } }): T {
  if (!result.ok) throw new Error(result.error.message);
  return result.value;
}

const since = (mark: number) => peer.server.requests.slice(mark);
const same = (a: Uint8Array | undefined, b: Uint8Array) => a !== undefined && Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;

describe("small files", () => {
  it("sends one PUT that never replaces a file, without a quota check, and reads the file back", async () => {
    const cloud = service();
    const folder = await reach(cloud, base);
    const points: [number, number][] = [];
    const mark = peer.server.requests.length;
    const sent = file("Devis n°12.pdf", 5 * MiB, { type: "application/pdf" });
    const node = value(await cloud.upload({ parentId: folder.id, file: sent, onProgress: (a, b) => points.push([a, b]) }));
    expect(node).toMatchObject({ name: "Devis n°12.pdf", parentId: folder.id, size: 5 * MiB, path: `${base}/Devis n°12.pdf` });
    expect(since(mark).map((r) => r.method)).toEqual(["PROPFIND", "PUT", "PROPFIND"]);
    expect(since(mark)[1]!.headers).toMatchObject({ "if-none-match": "*", "content-type": "application/pdf" });
    expect(points).toEqual([[0, 5 * MiB], [5 * MiB, 5 * MiB]]);
    expect(same(peer.server.read("anne", `${base}/Devis n°12.pdf`), sent.data)).toBe(true);
  });

  it("without reading the file back when the caller needs no record of it, homonyms still kept", async () => {
    peer.server.seed("anne", `${base}/note.txt`, { content: "déjà là" });
    const cloud = service();
    const folder = await reach(cloud, base);
    const mark = peer.server.requests.length;
    const sent = file("note.txt", 100);
    expect(await cloud.uploadOnly({ parentId: folder.id, file: sent })).toEqual({ ok: true, value: "sent" });
    expect(since(mark).map((r) => `${r.method} ${r.headers.depth ?? ""}`.trim())).toEqual(["PROPFIND 1", "PUT"]);
    expect(same(peer.server.read("anne", `${base}/note (2).txt`), sent.data)).toBe(true);
    expect(peer.server.read("anne", `${base}/note.txt`)?.toString()).toBe("déjà là");
  });

  it("takes the next free name beside homonyms of any letter case", async () => {
    peer.server.seed("anne", `${base}/devis.pdf`, { content: "un" });
    peer.server.seed("anne", `${base}/Devis (2).pdf`, { content: "deux" });
    const cloud = service();
    const folder = await reach(cloud, base);
    expect(value(await cloud.upload({ parentId: folder.id, file: file("Devis.pdf", 10) })).name).toBe("Devis (3).pdf");
    expect(peer.server.read("anne", `${base}/devis.pdf`)?.toString()).toBe("un");
  });

  it("a name taken after it was chosen is left alone, and the next free name is used", async () => {
    let struck = false;
    const cloud = service("anne", {
      beforeRequest: (url, init) => {
        if (!struck && init.method === "PUT" && url.endsWith("/rapport.txt")) {
          struck = true;
          peer.server.seed("anne", `${base}/rapport.txt`, { content: "écrit ailleurs" });
        }
      },
    });
    const folder = await reach(cloud, base);
    const node = value(await cloud.upload({ parentId: folder.id, file: file("rapport.txt", 100) }));
    expect(node.name).toBe("rapport (2).txt");
    expect(peer.server.read("anne", `${base}/rapport.txt`)?.toString()).toBe("écrit ailleurs");
  });

  it("with the caller's folder names, lists a folder once for many files and still never replaces one", async () => {
    peer.server.seed("anne", `${base}/devis.pdf`, { content: "un" });
    const cloud = service();
    const folder = await reach(cloud, base);
    const folderNames = new Map<string, FolderContent>();
    const mark = peer.server.requests.length;
    const send = async (name: string) => value(await cloud.upload({ parentId: folder.id, file: file(name, 10), folderNames })).name;
    expect(await send("Devis.pdf")).toBe("Devis (2).pdf");
    expect(await send("a.txt")).toBe("a.txt");
    // The names sent count as taken: a second file of the same name in one batch is not lost.
    expect(await send("A.txt")).toBe("A (2).txt");
    const listings = since(mark).filter((r) => r.method === "PROPFIND" && r.headers.depth === "1");
    expect(listings).toHaveLength(1);
    // Written by someone else after the listing: the server refuses the name, the folder is listed again.
    peer.server.seed("anne", `${base}/b.txt`, { content: "écrit ailleurs" });
    expect(await send("b.txt")).toBe("b (2).txt");
    expect(peer.server.read("anne", `${base}/b.txt`)?.toString()).toBe("écrit ailleurs");
    expect(peer.server.read("anne", `${base}/devis.pdf`)?.toString()).toBe("un");
    expect([...folderNames.get([...folderNames.keys()][0]!)!.keys]).toEqual(
      expect.arrayContaining(["devis.pdf", "devis (2).pdf", "a.txt", "a (2).txt", "b.txt", "b (2).txt"]),
    );
  });

  // A file sent before whose record was lost (a full disk, a register started afresh): the
  // folder's listing already tells it is there, so nothing is sent and no copy is made.
  const NFD = "E\u0301te\u0301.txt";
  it.each([
    ["the same name, size and second", "rapport.txt", 100, 1_760_000_000_000, "present", null],
    ["the name in the other Unicode form", NFD, 100, 1_760_000_000_900, "present", null],
    ["a name of another letter case", "Rapport.TXT", 100, 1_760_000_000_000, "sent", "Rapport (2).TXT"],
    ["another size", "rapport.txt", 101, 1_760_000_000_000, "sent", "rapport (2).txt"],
    ["another second", "rapport.txt", 100, 1_760_000_001_000, "sent", "rapport (2).txt"],
    ["no known time", "rapport.txt", 100, undefined, "sent", "rapport (2).txt"],
  ])("with the caller's folder names, %s: %s", async (_case, name, size, lastModified, outcome, copy) => {
    peer.server.seed("anne", `${base}/rapport.txt`, { content: Buffer.alloc(100, 1), modified: 1_760_000_000_400 });
    peer.server.seed("anne", `${base}/${NFD.normalize("NFC")}`, { content: Buffer.alloc(100, 1), modified: 1_760_000_000_400 });
    const cloud = service();
    const folder = await reach(cloud, base);
    const mark = peer.server.requests.length;
    const sent = file(name, size, { lastModified });
    expect(value(await cloud.uploadOnly({ parentId: folder.id, file: sent, folderNames: new Map() }))).toBe(outcome);
    expect(since(mark).filter((r) => r.method === "PUT")).toHaveLength(copy === null ? 0 : 1);
    if (copy !== null) expect(same(peer.server.read("anne", `${base}/${copy}`), sent.data)).toBe(true);
    expect(peer.server.read("anne", `${base}/rapport.txt`)).toEqual(Buffer.alloc(100, 1));
  });

  it("beside 10,000 names that fold alike, each new name is free and the folder is listed once", { timeout: 60_000 }, async () => {
    for (let i = 0; i < 10_000; i += 1) peer.server.seed("anne", `${base}/Été ${i}.txt`, { content: "x" });
    const cloud = service();
    const folder = await reach(cloud, base);
    const folderNames = new Map<string, FolderContent>();
    const mark = peer.server.requests.length;
    for (const i of [0, 4_321, 9_999]) {
      expect(value(await cloud.upload({ parentId: folder.id, file: file(`ete ${i}.TXT`, 10), folderNames })).name).toBe(`ete ${i} (2).TXT`);
    }
    expect(value(await cloud.upload({ parentId: folder.id, file: file("ete 10000.txt", 10), folderNames })).name).toBe("ete 10000.txt");
    expect(since(mark).filter((r) => r.method === "PROPFIND" && r.headers.depth === "1" && decodeURIComponent(r.path).replace(/\/$/, "").endsWith(base))).toHaveLength(1);
  });

  it.each([
    ["a PUT", 100, "PUT"],
    ["a chunk assembly", 11 * MiB, "MOVE"],
  ])("without reading back, %s answered without the stored file's id and tag is not taken as kept", { timeout: 60_000 }, async (_case, size, method) => {
    const cloud = service();
    const folder = await reach(cloud, base);
    peer.server.failNext({ method, path: method === "MOVE" ? "/.file" : base, drop: true });
    expect(await cloud.uploadOnly({ parentId: folder.id, file: file("perdu.bin", size) })).toMatchObject({
      ok: false,
      error: {
        code: "upstream_unavailable",
        userMessage: "Le serveur NorvelCloud a répondu sans confirmer avoir gardé le fichier (ni identifiant ni étiquette) : il n’est pas compté comme envoyé.",
      },
    });
    expect(peer.server.find("anne", `${base}/perdu.bin`)).toBeUndefined();
  });

  it.each([
    ["an invalid name", { parentId: null, file: file("a:b.txt", 1) }, { code: "validation", message: "Nom de fichier refusé (a:b.txt)", userMessage: "Ce nom contient le caractère « : », que les fichiers partagés ne peuvent pas porter." }],
    ["a name of the server's own uploads", { parentId: null, file: file("film.mp4.part", 1) }, { code: "validation", userMessage: "Le serveur réserve la fin « .part » aux fichiers en cours d’envoi : renommez ce fichier." }],
    ["a cancelled signal", { parentId: null, file: file("a.txt", 1), signal: AbortSignal.abort() }, { code: "cancelled", message: "Envoi annulé avant le premier octet", userMessage: "Envoi annulé." }],
    ["an unknown folder", { parentId: "987654", file: file("a.txt", 1) }, { code: "not_found" }],
  ])("refuses %s before any request", async (_case, input, error) => {
    const mark = peer.server.requests.length;
    expect(await service().upload(input)).toMatchObject({ ok: false, error });
    expect(since(mark)).toEqual([]);
  });
});

// Tens of MiB through TLS to the server and back: a minute is short on a loaded machine.
describe("large files", { timeout: 180_000 }, () => {
  it("goes in chunks above 10 MiB and reads the file back", async () => {
    const cloud = service();
    const folder = await reach(cloud, base);
    const big = file("film.mp4", 12 * MiB);
    const progress: number[] = [];
    const mark = peer.server.requests.length;
    const node = value(await cloud.upload({ parentId: folder.id, file: big, onProgress: (done) => progress.push(done) }));
    expect(node).toMatchObject({ name: "film.mp4", size: 12 * MiB, parentId: folder.id, fileKind: "video" });
    expect(since(mark).map((r) => r.method)).toEqual(["GET", "PROPFIND", "PROPFIND", "MKCOL", "PUT", "PUT", "MOVE", "PROPFIND"]);
    expect(progress).toEqual([0, 10 * MiB, 12 * MiB]);
    expect(same(peer.server.read("anne", `${base}/film.mp4`), big.data)).toBe(true);
  });

  it("a name taken before the assembly: the chunks already sent go to the next free name", async () => {
    let struck = false;
    const cloud = service("anne", {
      beforeRequest: (url, init) => {
        if (!struck && init.method === "MOVE" && url.endsWith("/.file")) {
          struck = true;
          peer.server.seed("anne", `${base}/sauvegarde.zip`, { content: "écrit ailleurs" });
        }
      },
    });
    const folder = await reach(cloud, base);
    const big = file("sauvegarde.zip", 11 * MiB);
    const mark = peer.server.requests.length;
    const node = value(await cloud.upload({ parentId: folder.id, file: big }));
    expect(node.name).toBe("sauvegarde (2).zip");
    expect(since(mark).filter((r) => r.method === "PUT")).toHaveLength(2);
    expect(since(mark).filter((r) => r.method === "MOVE").map((r) => r.status)).toEqual([412, 201]);
    expect(peer.server.read("anne", `${base}/sauvegarde.zip`)?.toString()).toBe("écrit ailleurs");
    expect(same(peer.server.read("anne", `${base}/sauvegarde (2).zip`), big.data)).toBe(true);
  });
});

// nginx's client_max_body_size in front of the server: a body past the limit is answered 413.
describe("a proxy that refuses large bodies", { timeout: 180_000 }, () => {
  afterEach(() => peer.server.configure({ proxyMaxBodySize: null, distributedCache: false, objectStorage: false }));
  const puts = (mark: number) => since(mark).filter((r) => r.method === "PUT");
  const leftover = () => [...peer.server.uploads("anne").keys()];

  // [limit, the chunk sizes that went through, the scheme that joined them]: the newer one while
  // chunks are at least 5 MiB, the older below, whose chunks have no least size.
  it.each([
    [9 * MiB, 8 * MiB, "v2"],
    [3 * MiB, 2 * MiB, "v1"],
  ] as const)("a 25 MiB file goes through a limit of %i bytes in chunks of %i, joined by the %s scheme", async (limit, chunk, scheme) => {
    peer.server.configure({ proxyMaxBodySize: limit, distributedCache: true, objectStorage: true });
    const cloud = service();
    const folder = await reach(cloud, base);
    const big = file("chantier.mov", 25 * MiB);
    const before = leftover();
    const mark = peer.server.requests.length;
    const node = value(await cloud.upload({ parentId: folder.id, file: big }));
    expect(node).toMatchObject({ name: "chantier.mov", size: 25 * MiB });
    expect(same(peer.server.read("anne", `${base}/chantier.mov`), big.data)).toBe(true);
    // Each size refused once, then every chunk of the size taken.
    const accepted = puts(mark).filter((r) => r.status === 201);
    expect(puts(mark).filter((r) => r.status === 413).map((r) => r.headers["content-length"])).toEqual(
      [10 * MiB, 8 * MiB, 4 * MiB].filter((size) => size > limit).map(String),
    );
    expect(accepted.map((r) => r.bodySize)).toEqual(Array.from({ length: Math.ceil((25 * MiB) / chunk) }, (_, i) => Math.min(chunk, 25 * MiB - i * chunk)));
    expect(peer.server.assemblies.at(-1)).toMatchObject({ target: `${base}/chantier.mov`, scheme });
    expect(leftover()).toEqual(before);

    // The next upload starts at the size taken: nothing refused again.
    const again = peer.server.requests.length;
    const next = file("plan.pdf", chunk + 1);
    value(await cloud.upload({ parentId: folder.id, file: next }));
    expect(puts(again).map((r) => [r.status, r.bodySize])).toEqual([
      [201, chunk],
      [201, 1],
    ]);
    expect(same(peer.server.read("anne", `${base}/plan.pdf`), next.data)).toBe(true);
  });

  it("a file sent whole and refused for its size goes again in chunks under the limit (nginx's default of 1 MiB)", async () => {
    peer.server.configure({ proxyMaxBodySize: MiB });
    const cloud = service();
    const folder = await reach(cloud, base);
    const photo = file("IMG_0042.jpg", 2 * MiB + 300);
    const mark = peer.server.requests.length;
    value(await cloud.upload({ parentId: folder.id, file: photo }));
    // Whole, then in chunks of 2 MiB, then of 1 MiB.
    expect(puts(mark).map((r) => [r.status, r.bodySize])).toEqual([
      [413, 0],
      [413, 0],
      [201, MiB],
      [201, MiB],
      [201, 300],
    ]);
    expect(same(peer.server.read("anne", `${base}/IMG_0042.jpg`), photo.data)).toBe(true);
  });

  it.each([
    [
      "too small even in the smallest chunks",
      2 * MiB,
      "Le serveur refuse les envois de cette taille, même découpés en morceaux de 512\u00a0ko\u00a0: la taille qu’il accepte par demande est trop basse pour ce fichier. Son administrateur peut la relever.",
    ],
    ["no larger than the smallest chunk", 300 * 1024, "Le serveur a refusé la taille de cet envoi\u00a0: elle dépasse ce qu’il accepte en une seule demande."],
  ])("a limit of 100 KiB: a file %s is refused in so many words, and nothing is left on the server", async (_case, size, sentence) => {
    peer.server.configure({ proxyMaxBodySize: 100 * 1024 });
    const cloud = service();
    const folder = await reach(cloud, base);
    const before = leftover();
    const refused = await cloud.upload({ parentId: folder.id, file: file("scan.pdf", size) });
    expect(!refused.ok && refused.error.userMessage).toBe(sentence);
    expect(peer.server.find("anne", `${base}/scan.pdf`)).toBeUndefined();
    expect(leftover()).toEqual(before);
  });
});

describe("free space", () => {
  it("refuses at once a file larger than the free space, without sending a byte", async () => {
    peer.server.seed("lea", "/existant.bin", { size: 60 * MiB });
    const cloud = service("lea");
    const mark = peer.server.requests.length;
    expect(await cloud.upload({ parentId: null, file: file(" plan.dwg ", 50 * MiB) })).toMatchObject({
      ok: false,
      error: {
        code: "quota_exceeded",
        message: `Envoi de ${50 * MiB} octets refusé : ${40 * MiB} disponibles`,
        userMessage: `« plan.dwg » fait 50${NBSP}Mo, et il ne vous reste que 40${NBSP}Mo sur 100${NBSP}Mo. Faites de la place, ou choisissez une formule offrant plus d’espace.`,
      },
    });
    expect(since(mark).map((r) => r.path.split("?")[0])).toEqual(["/ocs/v2.php/cloud/user"]);
  });

  it("without a positive total the client does not refuse, and the server decides", async () => {
    const unlimited = value(await service("anne").upload({ parentId: null, file: file(`libre-${run}.bin`, 11 * MiB) }));
    expect(unlimited.size).toBe(11 * MiB);
    expect(await service("zoe").upload({ parentId: null, file: file("plein.bin", 11 * MiB) })).toMatchObject({
      ok: false,
      error: { code: "quota_exceeded", userMessage: "Votre espace de stockage est plein. Faites de la place, ou choisissez une formule offrant plus d’espace." },
    });
  });

  // "quota": Nextcloud 31 and later; "disk": earlier servers. null: no limit, nothing to fill.
  it.each([
    ["a quota", "lea", "quota", 100 * MiB],
    ["a quota, before 31", "lea", "disk", 100 * MiB],
    ["no quota (total -3)", "hugo", "quota", null],
    ["no quota on a storage that declares no space (total -3), before 31", "anne", "disk", null],
    ["no quota on a disk: used plus free, before 31", "hugo", "disk", "used + 30 MiB"],
    ["a quota of 0, before 31", "zoe", "disk", null],
  ] as const)("usage with %s", async (_case, user, storageInfo, quota) => {
    peer.server.configure({ storageInfo });
    const usage = value(await service(user).usage());
    expect(usage.byKind).toEqual({});
    expect(usage.quota).toBe(quota === "used + 30 MiB" ? usage.used + 30 * MiB : quota);
  });

  it("without a quota since 31, nothing is weighed before sending: the server decides", async () => {
    const mark = peer.server.requests.length;
    const sent = value(await service("hugo").upload({ parentId: null, file: file(`sans-limite-${run}.tar`, 11 * MiB) }));
    expect(sent.size).toBe(11 * MiB);
    expect(since(mark)[0]!.path.split("?")[0]).toBe("/ocs/v2.php/cloud/user");
  });

  it("without a quota before 31, the disk's free space is what the check weighs", async () => {
    peer.server.configure({ storageInfo: "disk" });
    const mark = peer.server.requests.length;
    expect(await service("hugo").upload({ parentId: null, file: file("archive.tar", 40 * MiB) })).toMatchObject({
      ok: false,
      error: { code: "quota_exceeded", message: `Envoi de ${40 * MiB} octets refusé : ${30 * MiB} disponibles` },
    });
    expect(since(mark)).toHaveLength(1);
  });
});

describe("the node answered", () => {
  it("keeps the parent it was given", async () => {
    const cloud = service();
    const folder: CloudNode = await reach(cloud, base);
    const node = value(await cloud.upload({ parentId: folder.id, file: file("a.txt", 3) }));
    expect(node.parentId).toBe(folder.id);
    expect(value(await cloud.upload({ parentId: null, file: file(`racine-${run}.txt`, 3) })).parentId).toBeNull();
  });
});
