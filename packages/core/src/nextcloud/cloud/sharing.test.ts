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
/** A directory server's account id: nobody types it. */
const BRUNO = "5f0c2e1a-7b3d-4c8e-9a61-2d4f8b0e3c17";
/** The server reads expiry dates in the user's zone: this machine's, so that both agree on today. */
const ZONE = Intl.DateTimeFormat().resolvedOptions().timeZone;
const day = (offset: number) => {
  const date = new Date();
  date.setDate(date.getDate() + offset);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
};

beforeAll(async () => {
  peer = await startCloudPeer({
    users: [
      { id: "anne", password: "mot-de-passe-anne", timeZone: ZONE },
      { id: "marie", password: "mot-de-passe-marie", groups: ["users", "compta"] },
      { id: BRUNO, password: "x", displayName: "Bruno Martin", email: "bruno.martin@atelier.fr" },
      { id: "claire1", password: "x", displayName: "Claire Petit", email: "claire@atelier.fr" },
      { id: "claire2", password: "x", displayName: "Claire Petit", email: "c.petit@atelier.fr" },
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

  // The administrator's default applies to a link that names no expiry; the dialog's empty field
  // says "none", which only an enforced expiry overrides.
  it.each<[string, boolean, () => string | null]>([
    ["a default expiry", false, () => null],
    ["an enforced expiry", true, () => `${day(7)}T00:00:00`],
  ])("a link without expiry on a server with %s", async (_case, enforceLinkExpiry, expected) => {
    peer.server.setSharing({ defaultLinkExpireDays: 7, enforceLinkExpiry });
    try {
      expect(value(await cloud.createShare({ nodeId: folder.id, kind: "link", permission: "view" })).expiresAt).toBe(expected());
    } finally {
      peer.server.setSharing({ defaultLinkExpireDays: null, enforceLinkExpiry: false });
    }
  });

  it("a link beyond an enforced expiry is refused with the server's reason", async () => {
    peer.server.setSharing({ defaultLinkExpireDays: 7, enforceLinkExpiry: true });
    try {
      const refused = await cloud.createShare({ nodeId: folder.id, kind: "link", permission: "view", expiresAt: day(30) });
      expect(refused).toMatchObject({ ok: false, error: { details: { serverMessage: "Cannot set expiration date more than 7 days in the future" } } });
    } finally {
      peer.server.setSharing({ defaultLinkExpireDays: null, enforceLinkExpiry: false });
    }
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

  // The server shares only with an account's id: what was typed is looked up in its sharee search.
  it.each([
    ["an address", "Bruno.Martin@atelier.fr", BRUNO],
    ["a display name", "bruno martin", BRUNO],
    ["the id itself", BRUNO, BRUNO],
    ["an address among homonyms", "c.petit@atelier.fr", "claire2"],
  ])("with a person typed as %s: shared with the account's id", async (_case, typed, id) => {
    const share = value(await cloud.createShare({ nodeId: doc.id, kind: "user", permission: "view", targetUserId: typed }));
    expect(peer.server.shares("anne").find((s) => String(s.id) === share.id)).toMatchObject({ shareType: 0, shareWith: id });
    expect(share).toMatchObject({ kind: "user", targetUserId: id });
  });

  it.each([
    ["nobody", "personne@atelier.fr", "Aucun compte de votre espace ne correspond à « personne@atelier.fr ». Vérifiez l’adresse ou le nom."],
    ["only part of a name", "bruno", "Aucun compte de votre espace ne correspond à « bruno ». Vérifiez l’adresse ou le nom."],
    ["two accounts", "Claire Petit", "Plusieurs comptes correspondent à « Claire Petit ». Indiquez l’adresse complète du compte."],
  ])("refuses a person that names %s, after the search alone", async (_case, typed, userMessage) => {
    const mark = peer.server.requests.length;
    expect(await cloud.createShare({ nodeId: doc.id, kind: "user", permission: "view", targetUserId: typed })).toMatchObject({
      ok: false,
      error: { code: "validation", userMessage },
    });
    expect(peer.server.requests.slice(mark).map((r) => r.path.split("?")[0])).toEqual(["/ocs/v2.php/apps/files_sharing/api/v1/sharees"]);
  });

  it.each([
    ["yesterday", -1],
    ["today", 0],
  ])("refuses an expiry of %s before sending: the server takes it as past", async (_case, offset) => {
    const mark = peer.server.requests.length;
    expect(await cloud.createShare({ nodeId: doc.id, kind: "link", permission: "view", expiresAt: day(offset) })).toMatchObject({
      ok: false,
      error: { code: "validation", userMessage: "La date d’expiration doit être postérieure à aujourd’hui." },
    });
    expect(peer.server.requests.length).toBe(mark);
  });

  it("takes tomorrow as an expiry", async () => {
    const share = value(await cloud.createShare({ nodeId: doc.id, kind: "link", permission: "view", expiresAt: day(1) }));
    expect(share.expiresAt).toBe(`${day(1)}T00:00:00`);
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

  it("lists every kind of share with its recipient, and removes each", async () => {
    peer.server.seed("anne", "/budget.ods", { content: "x" });
    const budget = await reach(cloud, "/budget.ods");
    const made = async (form: string) => {
      const data = await peer.client("anne").ocs("/ocs/v2.php/apps/files_sharing/api/v1/shares", {
        method: "POST",
        headers: { "Content-Type": "application/x-www-form-urlencoded" },
        body: `path=/budget.ods&${form}`,
      });
      return String((value(data) as { id: string }).id);
    };
    const ids = [
      await made("shareType=1&shareWith=compta"),
      await made("shareType=4&shareWith=paul%40exemple.fr"),
      await made("shareType=6&shareWith=paul%40autre.example"),
      await made(`shareType=0&shareWith=${BRUNO}`),
      await made("shareType=3&password=mot-de-passe-du-lien"),
    ];
    const listed = value(await cloud.listShares(budget.id));
    const byId = (id: string) => listed.find((share) => share.id === id);
    expect(byId(ids[0]!)).toMatchObject({ kind: "group", recipient: "compta" });
    expect(byId(ids[1]!)).toMatchObject({ kind: "email", recipient: "paul@exemple.fr" });
    expect(byId(ids[1]!)).not.toHaveProperty("url");
    expect(byId(ids[2]!)).toMatchObject({ kind: "federated", recipient: "paul@autre.example" });
    expect(byId(ids[3]!)).toMatchObject({ kind: "user", targetUserId: BRUNO, recipient: "Bruno Martin" });
    expect(byId(ids[4]!)).toMatchObject({ kind: "link", passwordProtected: true });
    expect(byId(ids[4]!)).not.toHaveProperty("recipient");
    for (const id of ids) value(await cloud.revokeShare(id));
    expect(value(await cloud.listShares(budget.id))).toEqual([]);
  });

  it("an unknown node id is refused", async () => {
    expect(await cloud.listShares("555555")).toMatchObject({ ok: false, error: { code: "not_found", message: "Nœud inconnu de la session (555555)" } });
  });
});
