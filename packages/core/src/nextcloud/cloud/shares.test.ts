import { describe, expect, it } from "vitest";
import { permissionVersOcs, versPartage } from "./shares";

const BASE = { id: 7, share_type: 3, permissions: 1, stime: 1_790_000_000 };

describe("OCS share records", () => {
  it.each([
    ["a link", BASE, { id: "7", kind: "link", permission: "view", createdAt: "2026-09-21T14:13:20.000Z" }],
    ["an id given as text", { ...BASE, id: "12" }, { id: "12" }],
    ["a user share", { ...BASE, share_type: 0, share_with: "marie" }, { kind: "user", targetUserId: "marie" }],
    ["a user id with an at sign", { ...BASE, share_type: 0, share_with: "marie@x.fr" }, { targetUserId: "marie@x.fr" }],
    ["a group share", { ...BASE, share_type: 1 }, { kind: "group" }],
    ["a share by e-mail names its address", { ...BASE, share_type: 4, share_with: "paul@example.test", share_with_displayname: "paul@example.test" }, { kind: "email", recipient: "paul@example.test" }],
    ["a group share names its group", { ...BASE, share_type: 1, share_with: "compta", share_with_displayname: "Comptabilité" }, { kind: "group", recipient: "Comptabilité" }],
    ["a user share names its account", { ...BASE, share_type: 0, share_with: "5f0c-uuid", share_with_displayname: "Marie Curie" }, { targetUserId: "5f0c-uuid", recipient: "Marie Curie" }],
    ["a federated share its cloud id", { ...BASE, share_type: 6, share_with: "paul@autre.example" }, { kind: "federated", recipient: "paul@autre.example" }],
    ["a federated group share", { ...BASE, share_type: 9, share_with: "amis@autre.example" }, { kind: "federated", recipient: "amis@autre.example" }],
    ["edit when bit 2 is set", { ...BASE, permissions: 15 }, { permission: "edit" }],
    ["upload when only bit 4 is set", { ...BASE, permissions: 4 }, { permission: "upload" }],
    ["missing bits read as 1", { ...BASE, permissions: undefined }, { permission: "view" }],
    ["a password hash means protected", { ...BASE, password: "$2y$10$abc" }, { passwordProtected: true }],
    ["an empty password does not", { ...BASE, password: "" }, { passwordProtected: false }],
    ["no time of creation gives the epoch", { ...BASE, stime: 0 }, { createdAt: "1970-01-01T00:00:00.000Z" }],
    ["no expiry", { ...BASE, expiration: null }, { expiresAt: null }],
    ["an unreadable expiry", { ...BASE, expiration: "bientôt" }, { expiresAt: null }],
  ])("%s", (_case, record, expected) => {
    expect(versPartage(record, "42")).toMatchObject({ nodeId: "42", ...expected });
  });

  it.each([
    ["the server's midnight without zone", "2026-10-03 00:00:00", "2026-10-03T00:00:00"],
    ["a bare date", "2026-10-03", "2026-10-03T00:00:00"],
    ["a day that does not exist", "2026-02-30 00:00:00", null],
  ])("reads the expiry as a calendar date: %s", (_case, expiration, expiresAt) => {
    expect(versPartage({ ...BASE, expiration }, "42")?.expiresAt).toBe(expiresAt);
  });

  it.each([
    ["a link's password hash", { ...BASE, share_type: 3, share_with: "3|$argon2id$v=19$m=65536", password: "3|$argon2id$v=19$m=65536" }],
    ["a group's id", { ...BASE, share_type: 1, share_with: "compta" }],
    ["a share by e-mail's address", { ...BASE, share_type: 4, share_with: "paul@example.test" }],
  ])("takes no account id from %s", (_case, record) => {
    expect(versPartage(record, "42")).not.toHaveProperty("targetUserId");
  });

  it("a link's password hash is no recipient", () => {
    expect(versPartage({ ...BASE, share_with: "3|$argon2id$v=19", share_with_displayname: "(Lien partagé)" }, "42")).not.toHaveProperty("recipient");
  });

  it("never passes the password on", () => {
    expect(JSON.stringify(versPartage({ ...BASE, password: "$2y$10$abc" }, "42"))).not.toContain("abc");
  });

  it.each([
    ["no id", { ...BASE, id: undefined }],
    ["a type outside the table (a conversation)", { ...BASE, share_type: 10 }],
    ["not a record", "partage"],
    ["null", null],
  ])("drops %s", (_case, record) => {
    expect(versPartage(record, "42")).toBeUndefined();
  });
});

describe("permissions sent to the server", () => {
  it.each([
    ["upload", "folder", 4],
    ["edit", "folder", 15],
    ["edit", "file", 3],
    ["view", "folder", 1],
    ["view", "file", 1],
  ] as const)("%s on a %s gives %i", (permission, kind, bits) => {
    expect(permissionVersOcs(permission, kind)).toBe(bits);
  });
});
