import { describe, expect, test } from "vitest";
import type { CloudNode } from "@norvel/types";
import { createDemoCloudService } from "./cloud";

const NOW = Date.parse("2026-09-10T08:00:00.000Z");
const cloud = () => createDemoCloudService({ latencyScale: 0, now: () => NOW });
const value = <T,>(r: { ok: true; value: T } | { ok: false; error: unknown }): T => {
  if (!r.ok) throw new Error(`échec : ${JSON.stringify(r.error)}`);
  return r.value;
};
const source = (name: string, size = 1000) => ({ name, size, slice: () => new Blob([]) });

async function find(service: ReturnType<typeof cloud>, path: string): Promise<CloudNode> {
  let parentId: string | null = null;
  let node: CloudNode | undefined;
  for (const name of path.split("/").filter(Boolean)) {
    const page: { items: readonly CloudNode[] } = value(await service.list({ parentId }));
    node = page.items.find((n) => n.name === name);
    if (!node) throw new Error(`absent : ${path}`);
    parentId = node.id;
  }
  return node!;
}

describe("demonstration cloud", () => {
  test("the root lists 8 folders then 1 file; a folder's size counts its live files", async () => {
    const service = cloud();
    const root = value(await service.list({}));
    expect(root.items.map((n) => n.kind)).toEqual([...Array(8).fill("folder"), "file"]);
    expect(root.items[0]!.path).toBe("/Administratif");
    const models = root.items.find((n) => n.name === "Modèles")!;
    expect(models.childCount).toBe(4);
    expect(models.size).toBe(value(await service.list({ parentId: models.id })).items.filter((n) => n.kind === "file").reduce((s, n) => s + n.size, 0));
  });

  test("size order puts folders first, by the total of their live contents", async () => {
    const items = value(await cloud().list({ sort: "size" })).items;
    const folders = items.filter((n) => n.kind === "folder").map((n) => n.size);
    expect(items.at(-1)!.kind).toBe("file");
    expect([...folders].sort((a, b) => b - a)).toEqual(folders);
    expect(items[0]!.name).toBe("Archives");
  });

  test("the trash shows the trashed seeds, not their contents; restoring a folder brings its contents back", async () => {
    const service = cloud();
    const trash = value(await service.list({ trashedOnly: true }));
    expect(trash.items).toHaveLength(7);
    const old = trash.items.find((n) => n.name === "Anciens modèles")!;
    value(await service.restore([old.id]));
    const restored = value(await service.list({ parentId: old.id }));
    expect(restored.items.map((n) => n.trashed)).toEqual([false, false, false]);
    expect(value(await service.list({ trashedOnly: true })).items).toHaveLength(6);
  });

  test("restoring a file whose folder is in the trash puts it at the root under a free name", async () => {
    const service = cloud();
    const folder = await find(service, "/Archives/Ancien site web");
    const file = value(await service.list({ parentId: folder.id })).items.find((n) => n.name === "Contenu_site_2019.txt")!;
    value(await service.trash([folder.id]));
    value(await service.restore([file.id]));
    const back = value(await service.getNode(file.id));
    expect([back.parentId, back.path, back.trashed]).toEqual([null, "/Contenu_site_2019.txt", false]);
  });

  test("an upload whose name differs from a live sibling's only by case gets (2); a trashed clash does not count", async () => {
    const service = cloud();
    const photos = await find(service, "/Chantiers 2026/2026-09 Cuisine Rousseau/Photos");
    const progress: number[] = [];
    const up = value(await service.upload({ parentId: photos.id, file: source("ROUSSEAU_AVANT_TRAVAUX_01.JPG", 1200), onProgress: (n) => progress.push(n) }));
    expect(up.name).toBe("ROUSSEAU_AVANT_TRAVAUX_01 (2).JPG");
    expect([up.fileKind, up.id, up.remoteId, up.createdAt]).toEqual(["image", "cld-178", "102578", new Date(NOW).toISOString()]);
    expect(progress).toHaveLength(13);
    expect(progress.at(-1)).toBe(1200);
    // The bytes of a demonstration upload are never read: nothing of the user's file is touched.
    let read = 0;
    const same = value(await service.upload({ parentId: photos.id, file: { ...source("Rousseau_photo_floue.jpg"), slice: () => ((read += 1), new Blob([])) } }));
    expect(read).toBe(0);
    expect(same.name).toBe("Rousseau_photo_floue.jpg");
    const cancelled = new AbortController();
    cancelled.abort();
    const refused = await service.upload({ parentId: photos.id, file: source("x.jpg"), signal: cancelled.signal });
    expect(refused.ok || [refused.error.code, refused.error.userMessage]).toEqual(["cancelled", "Envoi annulé."]);
  });

  test("moving or copying a folder into itself is refused and changes nothing", async () => {
    const service = cloud();
    const clients = await find(service, "/Clients");
    const verdier = await find(service, "/Clients/Verdier/Devis");
    const before = value(await service.list({ search: "verdier" })).total;
    const moved = await service.move([clients.id], verdier.id);
    expect(moved.ok || moved.error.userMessage).toBe("Un dossier ne peut pas être déplacé dans lui-même.");
    const copied = await service.copy([clients.id], clients.id);
    expect(copied.ok || copied.error.userMessage).toBe("Un dossier ne peut pas être copié dans lui-même.");
    expect(value(await service.list({ search: "verdier" })).total).toBe(before);
    value(await service.copy([verdier.id], null));
    // The root has a "Devis" already: the copy takes the next free name.
    const copy = value(await service.list({})).items.find((n) => n.name === "Devis (2)")!;
    expect([copy.favorite, copy.shared, copy.childCount]).toEqual([false, false, 3]);
    const rootQuotes = await find(service, "/Devis");
    const clash = await service.move([rootQuotes.id], (await find(service, "/Clients/Verdier")).id);
    expect(clash.ok || clash.error.userMessage).toBe("« Devis » existe déjà à la destination.");
  });

  test("names are checked; a rename takes the type of its new extension", async () => {
    const service = cloud();
    const refused = await service.createFolder(null, "a/b");
    expect(refused.ok || refused.error.userMessage).toBe("Ce nom de dossier n’est pas utilisable.");
    const clash = await service.createFolder(null, " clients ");
    expect(clash.ok || clash.error.code).toBe("conflict");
    const text = await find(service, "/Organisation_des_dossiers.txt");
    const renamed = value(await service.rename(text.id, "Organisation.pdf"));
    expect([renamed.mimeType, renamed.fileKind]).toEqual(["application/pdf", "pdf"]);
  });

  test("shares: an expiry in the past is refused; revoking the last share unshares the node", async () => {
    const service = cloud();
    const quote = await find(service, "/Clients/Verdier/Devis/Devis_Verdier_2026-04.pdf");
    const past = await service.createShare({ nodeId: quote.id, kind: "link", permission: "view", expiresAt: "2026-09-01T00:00:00.000Z" });
    expect(past.ok || past.error.userMessage).toBe("La date d’expiration doit être future.");
    const upload = await service.createShare({ nodeId: quote.id, kind: "link", permission: "upload" });
    expect(upload.ok || upload.error.userMessage).toBe("Le dépôt de fichiers ne s’active que sur un dossier.");
    const created = value(await service.createShare({ nodeId: quote.id, kind: "link", permission: "view", password: "x" }));
    expect([created.id, created.passwordProtected, created.url]).toEqual(["shr-006", true, `https://partage.atelier-marchal.fr/s/${NOW.toString(36)}06`]);
    const shares = value(await service.listShares(quote.id));
    expect(shares.map((s) => s.id)).toEqual(["shr-006", "shr-001"]);
    for (const s of shares) value(await service.revokeShare(s.id));
    expect(value(await service.getNode(quote.id)).shared).toBe(false);
    const again = await service.revokeShare("shr-006");
    expect(again.ok || again.error.userMessage).toBe("Ce partage a déjà été révoqué.");
  });

  test("paging by a cursor, which a changed list refuses", async () => {
    const service = cloud();
    const first = value(await service.list({ search: "pdf", limit: 20 }));
    expect(first.total).toBeGreaterThan(40);
    const second = value(await service.list({ search: "pdf", limit: 20, cursor: first.nextCursor }));
    expect(second.items[0]!.id).not.toBe(first.items[19]!.id);
    value(await service.deleteForever([first.items[19]!.id]));
    const stale = await service.list({ search: "pdf", limit: 20, cursor: first.nextCursor });
    expect(stale.ok || stale.error.code).toBe("validation");
  });

  test("downloads and previews are made up; usage counts every file against 2 TiB", async () => {
    const service = cloud();
    const quote = await find(service, "/Clients/Verdier/Devis/Devis_Verdier_2026-04.pdf");
    const url = value(await service.downloadUrl(quote.id));
    expect(decodeURIComponent(url.replace("data:text/plain;charset=utf-8,", ""))).toContain("Emplacement : /Clients/Verdier/Devis/Devis_Verdier_2026-04.pdf");
    expect((await service.downloadUrl((await find(service, "/Clients")).id)).ok).toBe(false);
    const preview = value(await service.previewUrl(quote.id, "lg"));
    expect(decodeURIComponent(preview!)).toContain('width="800" height="600"');
    expect(decodeURIComponent(preview!)).toContain(">PDF<");
    const usage = value(await service.usage());
    expect(usage.quota).toBe(2 * 1024 ** 4);
    expect(usage.used).toBeGreaterThan(8 * 1024 ** 3);
    expect(Object.values(usage.byKind).reduce((a, b) => a + b, 0)).toBe(usage.used);
  });
});
