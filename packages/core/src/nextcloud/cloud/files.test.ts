// Folder, rename, move, copy, trash, favourite, download and preview operations of the cloud
// service against the project's test cloud server over HTTPS.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { CloudNode } from "@norvel/types";
import { reach, startCloudPeer, type CloudPeer } from "../../../../../tests/servers/cloud/peer";
import { PREVIEW_PNG } from "../../../../../tests/servers/cloud/ocs.mjs";
import type { CloudService } from "../../ports/cloud";
import { createNextcloudCloudService } from "./service";

let peer: CloudPeer;
let cloud: CloudService;
let run = 0;
/** Each test works in its own folder. */
let base: string;

beforeAll(async () => {
  peer = await startCloudPeer({ users: [{ id: "anne", password: "mot-de-passe-anne" }] });
});
afterAll(() => peer.close());
beforeEach(() => {
  run += 1;
  base = `/t${run}`;
  cloud = createNextcloudCloudService(peer.client("anne"));
});

function value<T>(result: { ok: true; value: T } | { ok: false; error: { message: string } }): T {
  if (!result.ok) throw new Error(result.error.message);
  return result.value;
}

const requestsDuring = async <T>(work: () => Promise<T>) => {
  const mark = peer.server.requests.length;
  const result = await work();
  return { result, requests: peer.server.requests.slice(mark) };
};

describe("folders and names", () => {
  it("creates a folder under a parent and reads it back", async () => {
    peer.server.seed("anne", `${base}/Chantiers`, { folder: true });
    const parent = await reach(cloud, `${base}/Chantiers`);
    const made = value(await cloud.createFolder(parent.id, "  Devis 2026  "));
    expect(made).toMatchObject({ name: "Devis 2026", kind: "folder", parentId: parent.id, path: `${base}/Chantiers/Devis 2026` });
    expect(peer.server.find("anne", `${base}/Chantiers/Devis 2026`)?.kind).toBe("folder");
    expect(await cloud.createFolder(parent.id, "Devis 2026")).toMatchObject({
      ok: false,
      error: { code: "conflict", userMessage: "Un élément portant ce nom existe déjà." },
    });
  });

  const LONG = "Ce nom est trop long pour le serveur : raccourcissez-le.";
  const COLON = "Ce nom contient le caractère « : », que les fichiers partagés ne peuvent pas porter.";
  const PART = "Le serveur réserve la fin « .part » aux fichiers en cours d’envoi : renommez ce fichier.";
  it.each([
    ["a".repeat(251), "createFolder", LONG],
    ["..", "createFolder", "Ce nom n’est pas utilisable."],
    ["note:1", "createFolder", COLON],
    [".htaccess", "createFolder", "Le serveur réserve le nom « .htaccess » à son propre usage."],
    ["a".repeat(251), "rename", LONG],
    ["..", "rename", "Ce nom n’est pas utilisable."],
    ["note:1", "rename", COLON],
    ["devis.pdf.part", "rename", PART],
    ["Devis.FILEPART", "rename", "Le serveur réserve la fin « .filepart » aux fichiers en cours d’envoi : renommez ce fichier."],
    ["ligne\u0007.txt", "rename", "Ce nom contient un caractère invisible que le serveur refuse."],
  ] as const)("refuses %j in %s before any request, saying why", async (name, operation, userMessage) => {
    const file = peer.server.seed("anne", `${base}/a.txt`, { content: "a" });
    await reach(cloud, `${base}/a.txt`);
    const { result, requests } = await requestsDuring(() =>
      operation === "createFolder" ? cloud.createFolder(null, name) : cloud.rename(String(file.id), name),
    );
    expect(requests).toEqual([]);
    expect(result).toMatchObject({ ok: false, error: { code: "validation", userMessage } });
  });

  it("refuses a file as a target folder", async () => {
    const file = peer.server.seed("anne", `${base}/a.txt`, { content: "a" });
    await reach(cloud, `${base}/a.txt`);
    expect(await cloud.createFolder(String(file.id), "x")).toMatchObject({
      ok: false,
      error: { code: "validation", message: `La cible ${file.id} n’est pas un dossier`, userMessage: "La destination doit être un dossier." },
    });
  });
});

describe("rename and move keep the whole subtree reachable", () => {
  it("renames a folder, and its children are then found under the new path", async () => {
    peer.server.seed("anne", `${base}/Projet/Plans/plan.pdf`, { content: "plan" });
    const plan = await reach(cloud, `${base}/Projet/Plans/plan.pdf`);
    const projet = await reach(cloud, `${base}/Projet`);
    const renamed = value(await cloud.rename(projet.id, "Projet 2026"));
    expect(renamed).toMatchObject({ id: projet.id, name: "Projet 2026", path: `${base}/Projet 2026` });
    expect(value(await cloud.getNode(plan.id))).toMatchObject({ path: `${base}/Projet 2026/Plans/plan.pdf` });
    value(await cloud.rename(plan.id, "plan v2.pdf"));
    expect(peer.server.read("anne", `${base}/Projet 2026/Plans/plan v2.pdf`)?.toString()).toBe("plan");
  });

  it("a rename onto a taken name is a conflict and changes nothing", async () => {
    peer.server.seed("anne", `${base}/a.txt`, { content: "a" });
    peer.server.seed("anne", `${base}/b.txt`, { content: "b" });
    const a = await reach(cloud, `${base}/a.txt`);
    expect(await cloud.rename(a.id, "b.txt")).toMatchObject({ ok: false, error: { code: "conflict" } });
    expect(peer.server.read("anne", `${base}/b.txt`)?.toString()).toBe("b");
    expect(value(await cloud.getNode(a.id)).path).toBe(`${base}/a.txt`);
  });

  it("moves a folder, and a later operation on a child reaches the moved child, not a newcomer", async () => {
    peer.server.seed("anne", `${base}/Boîte/lettre.txt`, { content: "ancienne" });
    peer.server.seed("anne", `${base}/Archives`, { folder: true });
    const lettre = await reach(cloud, `${base}/Boîte/lettre.txt`);
    const boite = await reach(cloud, `${base}/Boîte`);
    const archives = await reach(cloud, `${base}/Archives`);
    value(await cloud.move([boite.id], archives.id));
    // A new file where the child used to be must not be what the old id designates.
    peer.server.seed("anne", `${base}/Boîte/lettre.txt`, { content: "nouvelle" });
    value(await cloud.trash([lettre.id]));
    expect(peer.server.read("anne", `${base}/Boîte/lettre.txt`)?.toString()).toBe("nouvelle");
    expect(peer.server.find("anne", `${base}/Archives/Boîte/lettre.txt`)).toBeUndefined();
  });

  it.each(["move", "copy"] as const)("refuses to %s a folder into itself or below itself, without any request", async (operation) => {
    peer.server.seed("anne", `${base}/A/B`, { folder: true });
    peer.server.seed("anne", `${base}/x.txt`, { content: "x" });
    const a = await reach(cloud, `${base}/A`);
    const b = await reach(cloud, `${base}/A/B`);
    const x = await reach(cloud, `${base}/x.txt`);
    for (const target of [a, b]) {
      const { result, requests } = await requestsDuring(() => cloud[operation]([x.id, a.id], target.id));
      expect(requests).toEqual([]);
      expect(result).toMatchObject({
        ok: false,
        error: operation === "move"
          ? { code: "validation", message: `Déplacement circulaire refusé (${a.id})`, userMessage: "Un dossier ne peut pas être déplacé dans lui-même." }
          : { code: "validation", message: `Copie circulaire refusée (${a.id})`, userMessage: "Un dossier ne peut pas être copié dans lui-même." },
      });
    }
    expect(peer.server.find("anne", `${base}/x.txt`)).toBeDefined();
  });

  it("copies without overwriting and stops at the first failure", async () => {
    peer.server.seed("anne", `${base}/src/a.txt`, { content: "a" });
    peer.server.seed("anne", `${base}/src/b.txt`, { content: "b" });
    peer.server.seed("anne", `${base}/dst/a.txt`, { content: "déjà" });
    const a = await reach(cloud, `${base}/src/a.txt`);
    const b = await reach(cloud, `${base}/src/b.txt`);
    const dst = await reach(cloud, `${base}/dst`);
    expect(await cloud.copy([b.id, a.id], dst.id)).toMatchObject({ ok: false, error: { code: "conflict" } });
    expect(peer.server.read("anne", `${base}/dst/b.txt`)?.toString()).toBe("b");
    expect(peer.server.read("anne", `${base}/dst/a.txt`)?.toString()).toBe("déjà");
    expect(value(await cloud.getNode(a.id)).path).toBe(`${base}/src/a.txt`);
  });
});

describe("trash", () => {
  it("trashes, lists, restores at the former place, and deletes for good", async () => {
    // Written long before they are thrown away: the trash dates them by their deletion.
    peer.server.seed("anne", `${base}/Docs/a.txt`, { content: "a", modified: new Date("2026-03-02T09:00:00Z") });
    peer.server.seed("anne", `${base}/Docs/b.txt`, { content: "b", modified: new Date("2026-03-02T09:00:00Z") });
    const a = await reach(cloud, `${base}/Docs/a.txt`);
    const b = await reach(cloud, `${base}/Docs/b.txt`);
    const before = Math.floor(Date.now() / 1000) * 1000;
    value(await cloud.trash([a.id, b.id]));
    expect(peer.server.find("anne", `${base}/Docs/a.txt`)).toBeUndefined();
    expect(await cloud.getNode(a.id)).toMatchObject({ ok: false, error: { userMessage: "Cet élément n’est plus repéré. Actualisez la vue." } });

    const trashed = value(await cloud.list({ trashedOnly: true })).items.filter((n) => n.path.startsWith(`${base}/`));
    expect(trashed.map((n) => [n.name, n.path, n.trashed])).toEqual([
      ["a.txt", `${base}/Docs/a.txt`, true],
      ["b.txt", `${base}/Docs/b.txt`, true],
    ]);
    for (const node of trashed) {
      expect(Date.parse(node.deletedAt!)).toBeGreaterThanOrEqual(before);
      expect(Date.parse(node.deletedAt!)).toBeLessThanOrEqual(Date.now());
    }
    const [ta, tb] = trashed as [CloudNode, CloudNode];
    expect(value(await cloud.breadcrumb(ta.id))).toEqual([{ ...ta, parentId: null }]);
    expect(await cloud.rename(ta.id, "c.txt")).toMatchObject({ ok: false, error: { userMessage: "Un élément en corbeille ne peut pas être renommé." } });
    expect(await cloud.trash([ta.id])).toMatchObject({ ok: false, error: { userMessage: "Cet élément est déjà dans la corbeille." } });

    value(await cloud.restore([ta.id]));
    expect(peer.server.read("anne", `${base}/Docs/a.txt`)?.toString()).toBe("a");
    value(await cloud.deleteForever([tb.id]));
    expect(peer.server.trashEntries("anne").some((n) => n.trash?.location === `${base.slice(1)}/Docs/b.txt`)).toBe(false);
  });

  it.each([
    ["restore", "Cet élément n’est pas dans la corbeille."],
    ["deleteForever", "Mettez d’abord cet élément à la corbeille avant de le supprimer définitivement."],
  ] as const)("%s refuses a node outside the trash, before touching any", async (operation, sentence) => {
    peer.server.seed("anne", `${base}/x.txt`, { content: "x" });
    const x = await reach(cloud, `${base}/x.txt`);
    const { result, requests } = await requestsDuring(() => cloud[operation]([x.id]));
    expect(result).toMatchObject({ ok: false, error: { code: "validation", userMessage: sentence } });
    expect(requests).toEqual([]);
  });
});

describe("reading nodes", () => {
  it("gives the breadcrumb from the top level down, each the parent of the next", async () => {
    peer.server.seed("anne", `${base}/Clients/Dupont/Devis/devis.pdf`, { content: "%PDF" });
    const devis = await reach(cloud, `${base}/Clients/Dupont/Devis/devis.pdf`);
    const crumbs = value(await cloud.breadcrumb(devis.id));
    expect(crumbs.map((n) => n.name)).toEqual([base.slice(1), "Clients", "Dupont", "Devis", "devis.pdf"]);
    expect(crumbs[0]!.parentId).toBeNull();
    for (let i = 1; i < crumbs.length; i += 1) expect(crumbs[i]!.parentId).toBe(crumbs[i - 1]!.id);
  });

  it("marks favourites", async () => {
    peer.server.seed("anne", `${base}/fav.txt`, { content: "f" });
    const fav = await reach(cloud, `${base}/fav.txt`);
    value(await cloud.setFavorite(fav.id, true));
    expect(value(await cloud.getNode(fav.id)).favorite).toBe(true);
    value(await cloud.setFavorite(fav.id, false));
    expect(peer.server.find("anne", `${base}/fav.txt`)?.favorite).toBe(false);
  });

  it("gives a download address that opens with the session's authorization, and none for a folder", async () => {
    peer.server.seed("anne", `${base}/Été 2026/note n°1.txt`, { content: "bonjour" });
    const note = await reach(cloud, `${base}/Été 2026/note n°1.txt`);
    const folder = await reach(cloud, `${base}/Été 2026`);
    const address = value(await cloud.downloadUrl(note.id));
    expect(address).toBe(`${peer.server.url}/remote.php/dav/files/anne${base}/%C3%89t%C3%A9%202026/note%20n%C2%B01.txt`);
    const blob = value(await peer.client("anne").requestBlob({ method: "GET", path: address }));
    expect(await blob.text()).toBe("bonjour");
    expect(await cloud.downloadUrl(folder.id)).toMatchObject({
      ok: false,
      error: { code: "validation", userMessage: "Un dossier ne se télécharge pas directement." },
    });
  });
});

describe("previews", () => {
  const MiB = 1024 * 1024;

  it("gives preview addresses only for nodes that have one", async () => {
    peer.server.seed("anne", `${base}/photo.jpg`, { size: 10 });
    peer.server.seed("anne", `${base}/texte.txt`, { content: "t" });
    const photo = await reach(cloud, `${base}/photo.jpg`);
    const texte = await reach(cloud, `${base}/texte.txt`);
    expect(value(await cloud.previewUrl(photo.id, "lg"))).toBe(`${peer.server.url}/index.php/core/preview?fileId=${photo.id}&x=1024&y=1024&a=1`);
    expect(value(await cloud.previewUrl(photo.id))).toContain("&x=320&y=320&a=1");
    expect(value(await cloud.previewUrl(texte.id))).toBeNull();
    expect(value(await cloud.previewBlob!(texte.id))).toBeNull();
  });

  it.each([
    ["an image: its preview", "photo.jpg", 1000, false, "preview"],
    ["an image whose preview fails: the image itself", "photo.jpg", 1000, true, "original"],
    ["a video whose preview fails: nothing, and the video is not downloaded", "film.mp4", 1000, true, null],
    ["an image of more than 20 MiB whose preview fails: nothing", "scan.png", 21 * MiB, true, null],
  ] as const)("previewBlob of %s", async (_case, name, size, failing, expected) => {
    peer.server.seed("anne", `${base}/${name}`, { content: Buffer.alloc(size, 7) });
    const node = await reach(cloud, `${base}/${name}`);
    if (failing) peer.server.failNext({ path: "/index.php/core/preview", status: 500 });
    const { result, requests } = await requestsDuring(() => cloud.previewBlob!(node.id));
    const blob = value(result);
    if (expected === null) {
      expect(blob).toBeNull();
      expect(requests.map((r) => r.path.split("?")[0])).toEqual(["/index.php/core/preview"]);
    } else {
      const bytes = new Uint8Array(await blob!.arrayBuffer());
      expect(bytes.length).toBe(expected === "preview" ? PREVIEW_PNG.length : size);
    }
  });
});
