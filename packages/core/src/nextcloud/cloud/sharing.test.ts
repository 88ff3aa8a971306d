// Shares through the cloud service against the project's test cloud server's OCS interface.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { CloudNode } from "@norvel/types";
import { reach, startCloudPeer, type CloudPeer } from "../../../../../tests/servers/cloud/peer";
import type { CloudService, CreateShareInput } from "../../ports/cloud";
import { createNextcloudCloudService } from "./service";

let peer: CloudPeer;
let cloud: CloudService;
let folder: CloudNode;
let doc: CloudNode;

const inAYear = new Date(Date.now() + 365 * 86_400_000).toISOString().slice(0, 10);

beforeAll(async () => {
  peer = await startCloudPeer({
    users: [
      { id: "anne", password: "mot-de-passe-anne" },
      { id: "marie", password: "mot-de-passe-marie" },
    ],
  });
  peer.server.seed("anne", "/Chantiers 2026/devis.pdf", { content: "%PDF" });
  peer.server.seed("anne", "/jeté.txt", { content: "x" });
  cloud = createNextcloudCloudService(peer.client("anne"));
  folder = await reach(cloud, "/Chantiers 2026");
  doc = await reach(cloud, "/Chantiers 2026/devis.pdf");
});
afterAll(() => peer.close());

function value<T>(result: { ok: true; value: T } | { ok: false; error: { message: string } }): T {
  if (!result.ok) throw new Error(result.error.message);
  return result.value;
}

describe("creating shares", () => {
  it("a link with a password and an expiry", async () => {
    const share = value(
      await cloud.createShare({ nodeId: doc.id, kind: "link", permission: "view", password: "s3cret-partage", expiresAt: `${inAYear}T10:00:00.000Z` }),
    );
    expect(share).toMatchObject({
      nodeId: doc.id,
      kind: "link",
      permission: "view",
      passwordProtected: true,
      expiresAt: `${inAYear}T00:00:00`,
    });
    expect(share.url).toMatch(new RegExp(`^${peer.server.url}/s/`));
    expect(JSON.stringify(share)).not.toContain("s3cret-partage");
    const stored = peer.server.shares("anne").find((s) => String(s.id) === share.id)!;
    expect(stored).toMatchObject({ shareType: 3, permissions: 1, expiration: `${inAYear} 00:00:00` });
    expect(stored.passwordHash).not.toBeNull();
  });

  it("a link without password nor expiry", async () => {
    expect(value(await cloud.createShare({ nodeId: folder.id, kind: "link", permission: "view" }))).toMatchObject({
      passwordProtected: false,
      expiresAt: null,
    });
  });

  it.each([
    ["edit on a folder", "folder", "edit", 15],
    ["edit on a file", "file", "edit", 3],
    ["upload on a folder", "folder", "upload", 4],
  ] as const)("with a person: %s sends %s", async (_case, on, permission, bits) => {
    const nodeId = on === "folder" ? folder.id : doc.id;
    const share = value(await cloud.createShare({ nodeId, kind: "user", permission, targetUserId: "marie" }));
    expect(share).toMatchObject({ kind: "user", targetUserId: "marie", permission });
    expect(peer.server.shares("anne").find((s) => String(s.id) === share.id)).toMatchObject({ shareType: 0, permissions: bits, shareWith: "marie" });
  });

  it.each<[string, () => CreateShareInput, Record<string, string>]>([
    ["a person without recipient", () => ({ nodeId: doc.id, kind: "user", permission: "view" }), { message: "Destinataire manquant", userMessage: "Choisissez la personne avec qui partager." }],
    ["a drop box on a file", () => ({ nodeId: doc.id, kind: "link", permission: "upload" }), { message: "Dépôt demandé sur un fichier", userMessage: "Le dépôt de fichiers ne s’active que sur un dossier." }],
    ["an unreadable expiry", () => ({ nodeId: doc.id, kind: "link", permission: "view", expiresAt: "le 3 octobre" }), { message: "Date d’expiration illisible (le 3 octobre)", userMessage: "La date d’expiration n’est pas valide." }],
    ["an impossible date", () => ({ nodeId: doc.id, kind: "link", permission: "view", expiresAt: "2026-13-45" }), { message: "Date d’expiration illisible (2026-13-45)" }],
  ])("refuses %s without any request", async (_case, input, error) => {
    const mark = peer.server.requests.length;
    expect(await cloud.createShare(input())).toMatchObject({ ok: false, error: { code: "validation", ...error } });
    expect(peer.server.requests.length).toBe(mark);
  });

  it("refuses a trashed node", async () => {
    await reach(cloud, "/jeté.txt");
    peer.server.trash("anne", "/jeté.txt");
    const trashed = value(await cloud.list({ trashedOnly: true })).items[0]!;
    expect(await cloud.createShare({ nodeId: trashed.id, kind: "link", permission: "view" })).toMatchObject({
      ok: false,
      error: { code: "validation", userMessage: "Un élément en corbeille ne peut pas être partagé." },
    });
  });

  it("passes on the server's refusal of an unknown person", async () => {
    expect(await cloud.createShare({ nodeId: doc.id, kind: "user", permission: "view", targetUserId: "personne" })).toMatchObject({
      ok: false,
      error: { code: "not_found" },
    });
  });
});

describe("listing and revoking", () => {
  it("lists a node's shares newest first, marks the node shared, and revokes one", async () => {
    peer.server.seed("anne", "/plan.pdf", { content: "%PDF" });
    const plan = await reach(cloud, "/plan.pdf");
    const older = value(await cloud.createShare({ nodeId: plan.id, kind: "link", permission: "view" }));
    const newer = value(await cloud.createShare({ nodeId: plan.id, kind: "user", permission: "edit", targetUserId: "marie" }));
    const records = peer.server.shares("anne");
    records.find((s) => String(s.id) === older.id)!.stime -= 3600;
    expect(value(await cloud.listShares(plan.id)).map((s) => s.id)).toEqual([newer.id, older.id]);
    expect(value(await cloud.getNode(plan.id)).shared).toBe(true);

    value(await cloud.revokeShare(older.id));
    expect(value(await cloud.listShares(plan.id)).map((s) => s.id)).toEqual([newer.id]);
    expect(await cloud.revokeShare(older.id)).toMatchObject({ ok: false, error: { code: "not_found" } });
  });

  it("an unknown node id is refused", async () => {
    expect(await cloud.listShares("555555")).toMatchObject({ ok: false, error: { code: "not_found", message: "Nœud inconnu de la session (555555)" } });
  });
});
