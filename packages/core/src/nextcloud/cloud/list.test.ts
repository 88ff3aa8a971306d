// Listing through the cloud service against the project's test cloud server over HTTPS.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { CloudNode, CloudQuery, Page } from "@norvel/types";
import { reach, startCloudPeer, type CloudPeer } from "../../../../../tests/servers/cloud/peer";
import type { CloudService } from "../../ports/cloud";
import { createNextcloudCloudService } from "./service";

let peer: CloudPeer;
let cloud: CloudService;
const DAY = 86_400_000;
const T0 = Date.UTC(2026, 0, 1);
/** Certificates made by openssl, then 5,600 entries: room for a loaded two-core machine. */
const START_BUDGET_MS = 60_000;

beforeAll(async () => {
  peer = await startCloudPeer({
    users: [
      { id: "anne", password: "mot-de-passe-anne" },
      { id: "camille", password: "mot-de-passe-camille" },
    ],
  });
  const seed = peer.server.seed.bind(peer.server);
  seed("anne", "/Chantiers 2026/Devis n°12.pdf", { content: "%PDF-1.4 devis", modified: T0 + 10 * DAY, created: T0 });
  seed("anne", "/Chantiers 2026/devis client Dupont.docx", { size: 2048, modified: T0 + 20 * DAY });
  seed("anne", "/Chantiers 2026/Photos/plage.jpg", { size: 4096, favorite: true });
  seed("anne", "/Chantiers 2026/Photos d’été.txt", { content: "souvenirs" });
  seed("anne", "/Chantiers 2026/Courrier mairie.rtf", { content: "{\\rtf1 Madame,}" });
  seed("anne", "/Chantiers 2026/Métrés.csv", { content: "pièce;m2" });
  seed("anne", "/Archives/Comptes rendus/Réunion Été 2026.odt", { size: 10 });
  seed("anne", "/Archives/Comptes rendus/cœur de cible.txt", { size: 10 });
  seed("anne", "/Archives/Comptes rendus/Straße.txt", { size: 10 });
  seed("anne", "/Archives/ancien devis.pdf", { size: 10 });
  seed("anne", "/Archives/Favori", { folder: true, favorite: true });
  seed("anne", "/Lisez-moi.txt", { content: "bonjour", sharedWithMe: true });
  for (let i = 1; i <= 4990; i += 1) {
    seed("anne", `/Grand/fichier ${i}.txt`, { size: (i * 7919) % 100_000, modified: T0 + ((i * 37) % 4990) * 60_000 });
  }
  for (let i = 1; i <= 10; i += 1) seed("anne", `/Grand/dossier ${i}`, { folder: true, modified: T0 + i * DAY });
  // Oldest first in the server's own order: an unordered answer cut at 500 would hold the oldest.
  for (let i = 1; i <= 600; i += 1) seed("anne", `/Récents/photo ${i}.jpg`, { size: 100, modified: T0 + i * 60_000 });
  seed("anne", "/Corbeille test.txt", { content: "à jeter" });
  peer.server.trash("anne", "/Corbeille test.txt");
  cloud = createNextcloudCloudService(peer.client("anne"));
}, START_BUDGET_MS);
afterAll(() => peer.close());

async function page(query: CloudQuery, service: CloudService = cloud): Promise<Page<CloudNode>> {
  const result = await service.list(query);
  if (!result.ok) throw new Error(result.error.message);
  return result.value;
}

const names = (nodes: Page<CloudNode>) => nodes.items.map((node) => node.name);

describe("listing a folder", () => {
  it("refuses a folder id never read in this session", async () => {
    const mark = peer.server.requests.length;
    expect(await cloud.list({ parentId: "123456" })).toMatchObject({
      ok: false,
      error: { code: "not_found", message: "Nœud inconnu de la session (123456)", userMessage: "Cet élément n’est plus repéré. Actualisez la vue." },
    });
    expect(peer.server.requests.length).toBe(mark);
  });

  it("lists the root without itself, folders first, in French order", async () => {
    const root = await page({});
    expect(names(root)).toEqual(["Archives", "Chantiers 2026", "Grand", "Récents", "Lisez-moi.txt"]);
    expect(root.items.every((node) => node.parentId === null)).toBe(true);
    expect(root.items.find((n) => n.name === "Lisez-moi.txt")).toMatchObject({ shared: true, kind: "file", fileKind: "text" });
  });

  it("turns each entry into a node", async () => {
    const chantiers = await reach(cloud, "/Chantiers 2026");
    const devis = (await page({ parentId: chantiers.id })).items.find((n) => n.name === "Devis n°12.pdf")!;
    const stored = peer.server.find("anne", "/Chantiers 2026/Devis n°12.pdf")!;
    expect(devis).toEqual({
      id: String(stored.id),
      parentId: chantiers.id,
      name: "Devis n°12.pdf",
      kind: "file",
      fileKind: "pdf",
      path: "/Chantiers 2026/Devis n°12.pdf",
      size: 14,
      mimeType: "application/pdf",
      modifiedAt: new Date(T0 + 10 * DAY).toISOString(),
      createdAt: new Date(T0).toISOString(),
      favorite: false,
      shared: false,
      trashed: false,
      ownerId: "anne",
      thumbnailUrl: `${peer.server.url}/index.php/core/preview?fileId=${stored.id}&x=128&y=128&a=1`,
      remoteId: String(stored.id),
    });
    expect(chantiers).toMatchObject({ kind: "folder", fileKind: "folder", path: "/Chantiers 2026", size: 14 + 2048 + 4096 + 9 + 15 + 9 });
  });
});

// Every page reads the 5,000 entries again: a minute is short on a loaded machine.
describe("a folder of 5,000 entries", { timeout: 180_000 }, () => {
  let grand: CloudNode;
  beforeAll(async () => {
    grand = await reach(cloud, "/Grand");
  });

  it("gives 200 entries by default, numbers in numeric order, folders first", async () => {
    const first = await page({ parentId: grand.id });
    expect(first.items).toHaveLength(200);
    expect(first.total).toBe(5000);
    expect(names(first).slice(0, 12)).toEqual([
      ...Array.from({ length: 10 }, (_, i) => `dossier ${i + 1}`),
      "fichier 1.txt",
      "fichier 2.txt",
    ]);
  });

  it("pages through every entry once", async () => {
    const seen = new Set<string>();
    let cursor: string | null = null;
    let pages = 0;
    do {
      const current: Page<CloudNode> = await page({ parentId: grand.id, cursor, limit: 500 });
      for (const node of current.items) seen.add(node.id);
      cursor = current.nextCursor;
      pages += 1;
    } while (cursor !== null);
    expect(pages).toBe(10);
    expect(seen.size).toBe(5000);
  });

  it.each<[string, CloudQuery, (items: readonly CloudNode[]) => void]>([
    [
      "size without direction: folders, then the largest files",
      { sort: "size" },
      (items) => {
        const files = items.filter((n) => n.kind === "file");
        expect(items.slice(0, 10).every((n) => n.kind === "folder")).toBe(true);
        expect(files.map((n) => n.size)).toEqual([...files.map((n) => n.size)].sort((a, b) => b - a));
      },
    ],
    [
      "modified ascending",
      { sort: "modified", direction: "asc" },
      (items) => {
        const files = items.filter((n) => n.kind === "file").map((n) => Date.parse(n.modifiedAt));
        expect(files).toEqual([...files].sort((a, b) => a - b));
      },
    ],
    [
      "name descending, folders still first",
      { sort: "name", direction: "desc" },
      (items) => {
        expect(items[0]!.name).toBe("dossier 10");
        expect(items[10]!.name).toBe("fichier 4990.txt");
      },
    ],
  ])("sorts by %s", async (_case, query, check) => {
    const current = await page({ ...query, parentId: grand.id, limit: 500 });
    expect(current.items).toHaveLength(500);
    check(current.items);
  });

  it("never answers more than 500 entries at once", async () => {
    expect((await page({ parentId: grand.id, limit: 5000 })).items).toHaveLength(500);
  });
});

describe("searching", () => {
  it("by name, through the whole tree, every word matching, case ignored", async () => {
    const archives = await reach(cloud, "/Archives");
    const found = await page({ search: "DEVIS" });
    expect(names(found)).toEqual(["ancien devis.pdf", "devis client Dupont.docx", "Devis n°12.pdf"]);
    expect(found.items[0]!.parentId).toBe(archives.id);
    expect(names(await page({ search: "devis dupont" }))).toEqual(["devis client Dupont.docx"]);
  });

  // The words leave as typed: PostgreSQL compares accents as written, and no database folds œ or ß.
  it.each([
    { search: "Réunion Été", database: "postgresql", found: ["Réunion Été 2026.odt"] },
    { search: "réunion  été", database: "postgresql", found: ["Réunion Été 2026.odt"] },
    { search: "cœur", database: "postgresql", found: ["cœur de cible.txt"] },
    { search: "straße", database: "postgresql", found: ["Straße.txt"] },
    { search: "d’été", database: "postgresql", found: ["Photos d’été.txt"] },
    // What PostgreSQL does not find is not found: the local filter only narrows.
    { search: "reunion", database: "postgresql", found: [] },
    { search: "reunion ete", database: "mysql", found: ["Réunion Été 2026.odt"] },
    { search: "Réunion Été", database: "mysql", found: ["Réunion Été 2026.odt"] },
  ] as const)("$search on $database", async ({ search, database, found }) => {
    peer.server.configure({ database });
    try {
      expect(names(await page({ search }))).toEqual(found);
    } finally {
      peer.server.configure({ database: "postgresql" });
    }
  });

  it("below a folder only", async () => {
    const chantiers = await reach(cloud, "/Chantiers 2026");
    expect(names(await page({ parentId: chantiers.id, search: "devis" }))).toEqual(["devis client Dupont.docx", "Devis n°12.pdf"]);
  });

  it("by family of file", async () => {
    const chantiers = await reach(cloud, "/Chantiers 2026");
    expect(names(await page({ parentId: chantiers.id, kinds: ["image", "pdf"] }))).toEqual(["Devis n°12.pdf", "plage.jpg"]);
    const mark = peer.server.requests.length;
    expect((await page({ kinds: ["folder"] })).items).toEqual([]);
    expect(peer.server.requests.length).toBe(mark);
  });

  // Where the documents and spreadsheet screens look: the types as the server stores them.
  it.each([
    [["document", "text"], ["Courrier mairie.rtf", "devis client Dupont.docx", "Photos d’été.txt"]],
    [["spreadsheet"], ["Métrés.csv"]],
  ] as const)("the family %j, as the server types it", async (kinds, expected) => {
    const chantiers = await reach(cloud, "/Chantiers 2026");
    expect(names(await page({ parentId: chantiers.id, kinds }))).toEqual(expected);
  });

  it("newest first among more than 500 hits: the server is asked for its newest", async () => {
    const recents = await reach(cloud, "/Récents");
    const newest = await page({ parentId: recents.id, kinds: ["image"], sort: "modified", limit: 3 });
    expect(names(newest)).toEqual(["photo 600.jpg", "photo 599.jpg", "photo 598.jpg"]);
    // The server counts nothing: the list goes on without a total.
    expect(newest.nextCursor).not.toBeNull();
    expect(newest.total).toBeUndefined();
    const oldest = await page({ parentId: recents.id, search: "photo", sort: "modified", direction: "asc", limit: 1 });
    expect(names(oldest)).toEqual(["photo 1.jpg"]);
  });
});

// As the gallery reads: images and videos of the whole tree, newest first, 500 a page.
describe("a gallery of 12,000 photos", { timeout: 180_000 }, () => {
  const COUNT = 12_000;
  let gallery: CloudService;
  beforeAll(() => {
    // Two photos a minute, spread over folders, in no order of time; the oldest is photo 0.
    for (let i = 0; i < COUNT; i += 1) {
      const rank = (i * 7_919) % COUNT;
      peer.server.seed("camille", `/Photos/${2014 + (rank % 12)}/IMG_${String(rank).padStart(5, "0")}.jpg`, {
        size: 100,
        modified: T0 + Math.floor(rank / 2) * 60_000,
      });
    }
    peer.server.seed("camille", "/Photos/notes.txt", { content: "pas une photo" });
    gallery = createNextcloudCloudService(peer.client("camille"));
  });

  it("reaches its oldest with one request a page, each page asked from its own rank", async () => {
    const mark = peer.server.requests.length;
    const seen = new Set<string>();
    const order: number[] = [];
    let cursor: string | null = null;
    let pages = 0;
    do {
      const current: Page<CloudNode> = await page({ kinds: ["image", "video"], sort: "modified", direction: "desc", limit: 500, cursor }, gallery);
      for (const node of current.items) {
        seen.add(node.id);
        order.push(Date.parse(node.modifiedAt));
      }
      cursor = current.nextCursor;
      pages += 1;
    } while (cursor !== null);
    expect(pages).toBe(24);
    expect(seen.size).toBe(COUNT);
    expect(order).toEqual([...order].sort((a, b) => b - a));
    expect(order[order.length - 1]).toBe(T0);
    const searches = peer.server.requests.slice(mark).filter((request) => request.method === "SEARCH");
    expect(searches).toHaveLength(24);
    expect(searches.every((request) => request.status === 207)).toBe(true);
  });
});

describe("favourites and trash", () => {
  it("lists the favourites of the whole tree", async () => {
    expect(names(await page({ favoritesOnly: true }))).toEqual(["Favori", "plage.jpg"]);
  });

  it("lists the trash's content as trashed nodes at their former place, without the trash itself", async () => {
    const trash = await page({ trashedOnly: true });
    expect(trash.items).toHaveLength(1);
    expect(trash.items[0]).toMatchObject({ name: "Corbeille test.txt", path: "/Corbeille test.txt", trashed: true, parentId: null });
  });
});
