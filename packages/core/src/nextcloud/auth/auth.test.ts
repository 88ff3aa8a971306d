import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Result } from "@norvel/types";
import { startCloudPeer, type CloudPeer } from "../../../../../tests/servers/cloud/peer";
import { createNextcloudClient, type NextcloudClient } from "../client";
import { createNextcloudAuthService, NEXTCLOUD_GRANTS, verifyNextcloudCredentials } from ".";

let peer: CloudPeer;

beforeAll(async () => {
  peer = await startCloudPeer({
    users: [
      { id: "anne", password: "s3cret", displayName: "Anne Martin Duval", email: "anne@atelier.fr", quota: 5000 },
      { id: "solo", password: "x", displayName: "Solo", quota: "none", diskFree: "unlimited" },
    ],
  });
});
afterAll(() => peer.close());

function value<T>(result: Result<T>): T {
  if (!result.ok) throw new Error(result.error.message);
  return result.value;
}

/** A client over a fixed OCS answer, for shapes the test server never sends. */
function answering(data: unknown): NextcloudClient {
  const body = JSON.stringify({ ocs: { meta: { statuscode: 200, message: "OK" }, data } });
  return createNextcloudClient({
    server: "https://cloud.norvelcloud.fr",
    username: "x",
    authorization: "Basic eA==",
    fetch: async () => new Response(body, { status: 200 }),
  });
}

describe("sign-in check", () => {
  it("answers the server's id, display name and quota", async () => {
    expect(value(await verifyNextcloudCredentials(peer.client("anne")))).toEqual({
      id: "anne",
      displayName: "Anne Martin Duval",
      quota: 5000,
    });
  });

  it("passes a refusal on, and refuses data without an id", async () => {
    const refused = await verifyNextcloudCredentials(peer.client("anne", { password: "faux" }));
    expect(refused.ok ? null : refused.error.code).toBe("unauthorized");
    const noId = await verifyNextcloudCredentials(answering({ displayname: "X" }));
    expect(noId.ok ? null : noId.error).toMatchObject({
      code: "upstream_unavailable",
      message: "Réponse OCS sans identifiant",
      userMessage: "Le serveur a répondu de façon inattendue.",
    });
  });

  it.each([
    [{ id: "u", "display-name": "A", displayname: "B", quota: { quota: 7 } }, { id: "u", displayName: "A", quota: 7 }],
    [{ id: "u", displayname: "B" }, { id: "u", displayName: "B", quota: 0 }],
    [{ id: "u", "display-name": "" }, { id: "u", displayName: "u", quota: 0 }],
  ])("reads %j", async (data, expected) => {
    expect(value(await verifyNextcloudCredentials(answering(data)))).toEqual(expected);
  });
});

describe("auth service", () => {
  it("builds the session from the user endpoint", async () => {
    const auth = createNextcloudAuthService(peer.client("anne"), { capabilities: ["cloud.browse"] });
    expect(auth.currentUser()).toBeNull();
    const session = value(await auth.restore());
    expect(session?.user).toMatchObject({
      id: "anne",
      email: "anne@atelier.fr",
      displayName: "Anne Martin Duval",
      firstName: "Anne",
      lastName: "Martin Duval",
      role: "owner",
      locale: "fr_FR",
      avatarUrl: null,
      createdAt: "1970-01-01T00:00:00.000Z",
    });
    expect(session?.user.permissions).toEqual(NEXTCLOUD_GRANTS);
    expect(session?.organization).toMatchObject({ id: "nc:127.0.0.1", name: "127.0.0.1", slug: "127-0-0-1", storageQuota: 5000 });
    expect(session?.capabilities).toEqual(["cloud.browse"]);
    expect(auth.currentUser()?.id).toBe("anne");
    value(await auth.logout());
    expect(auth.currentUser()).toBeNull();
  });

  it("a display name without blank is the whole first name", async () => {
    const session = value(await createNextcloudAuthService(peer.client("solo")).restore());
    expect(session?.user).toMatchObject({ firstName: "Solo", lastName: "" });
    expect(session?.organization.storageQuota).toBe(-3);
  });

  it("an e-mail that is null or absent gives the id", async () => {
    for (const data of [{ id: "u", email: null }, { id: "u" }]) {
      const session = value(await createNextcloudAuthService(answering(data)).restore());
      expect(session?.user.email).toBe("u");
    }
  });

  it("a 401 loses the session; restore answers null for it", async () => {
    let lost = 0;
    const auth = createNextcloudAuthService(peer.client("anne", { password: "faux" }), { onSessionLost: () => (lost += 1) });
    expect(value(await auth.restore())).toBeNull();
    const login = await auth.login({ email: "anne", password: "faux" });
    expect(login.ok ? null : login.error.code).toBe("unauthorized");
    expect(lost).toBe(2);
  });

  it("leaves to the server's web pages what it does not expose", async () => {
    const auth = createNextcloudAuthService(peer.client("anne"));
    const refused = await auth.changePassword("a", "b");
    expect(refused.ok ? null : refused.error).toMatchObject({
      code: "not_implemented",
      message: "Le changement de mot de passe n’est pas exposé par NorvelCloud",
      userMessage: "Le changement de mot de passe se règle depuis votre espace NorvelCloud, dans un navigateur.",
    });
    expect(await auth.listSessions()).toEqual({ ok: true, value: [] });
  });
});
