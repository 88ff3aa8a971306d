// Sign-in against the test cloud server answering logins as the real one decides them: app
// passwords only under their own login name, accounts found by their address, two-factor accounts
// by either, and the refusals of its brute-force protection and of a proxy's rate limit.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { APP_PASSWORD_REQUIRED_TEXT, createNextcloudClient, createNextcloudCloudService } from "@norvel/core";
import { createTrustingFetch } from "../../../tests/servers/cloud/fetch.mjs";
import { createCloudServer, type CloudServer } from "../../../tests/servers/cloud/server.mjs";
import { basicAuthorization } from "./basic-auth";
import { APP_PASSWORD_LOGIN_TEXT, signInErrorMessage } from "./messages";
import { signInWithPassword } from "./sign-in";

const DOUBLE_APP = "Xq7Rt-2mPzk-Lw9Ds-Hc4Nv-Bf6Yj";
const CAMILLE_APP = "Cm4Hb-9kWz2-Qp7Tn-Rs3Lx-Vd8Gf";
let server: CloudServer;
let fetch: ReturnType<typeof createTrustingFetch>;
let host: string;

beforeAll(async () => {
  server = await createCloudServer({
    users: [
      { id: "anne", password: "mot-de-passe-anne", email: "anne.dupont@example.test" },
      { id: "double", password: "mot-de-passe-double", email: "double@example.test", twoFactor: true, appPasswords: [DOUBLE_APP] },
      // Made in the web pages while signed in by address: taken under that address only.
      { id: "camille", password: "mot-de-passe-camille", email: "camille.martin@example.test", appPasswords: [{ password: CAMILLE_APP, loginName: "camille.martin@example.test" }] },
    ],
  });
  fetch = createTrustingFetch(server.ca);
  host = new URL(server.url).host;
});
afterAll(() => server.close());

const signIn = (username: string, password: string) => signInWithPassword({ server: server.url, username, password }, { fetch });

describe("logins as the server takes them", () => {
  // [case, login, password, the account signed in, or the sentence of the refusal]
  it.each([
    ["an app password under another account's login", "anne", DOUBLE_APP, APP_PASSWORD_LOGIN_TEXT],
    ["an account by its address", "anne.dupont@example.test", "mot-de-passe-anne", "anne"],
    ["an account by its address in other letters", "Anne.Dupont@EXAMPLE.test", "mot-de-passe-anne", "anne"],
    ["a wrong password by address", "anne.dupont@example.test", "faux", "Adresse ou mot de passe incorrect."],
    ["a two-factor account's own password by its address", "double@example.test", "mot-de-passe-double", APP_PASSWORD_REQUIRED_TEXT],
    ["a two-factor account's app password by its address", "double@example.test", DOUBLE_APP, APP_PASSWORD_LOGIN_TEXT],
    ["a two-factor account's app password by its id", "double", DOUBLE_APP, "double"],
    ["an app password made by address, by that address", "camille.martin@example.test", CAMILLE_APP, "camille"],
    ["an app password made by address, by the account's id", "camille", CAMILLE_APP, APP_PASSWORD_LOGIN_TEXT],
  ])("%s", async (_case, login, password, expected) => {
    const result = await signIn(login, password);
    if (result.ok) expect(result.value.userId).toBe(expected);
    else expect(signInErrorMessage(result.error, server.url)).toBe(expected);
  });

  it("a session opened by address reaches the account's files under its id", async () => {
    server.seed("anne", "/Devis/devis 12.pdf", { content: "%PDF" });
    const signed = await signIn("anne.dupont@example.test", "mot-de-passe-anne");
    if (!signed.ok) throw new Error(signed.error.message);
    expect(signed.value.login).toBe("anne.dupont@example.test");
    const cloud = createNextcloudCloudService(
      createNextcloudClient({ server: server.url, username: signed.value.userId, authorization: signed.value.authorization!, fetch }),
    );
    const listed = await cloud.list({ search: "devis 12" });
    expect(listed.ok && listed.value.items.map((node) => node.name)).toEqual(["devis 12.pdf"]);
  });
});

describe("refusals of too many attempts", () => {
  it("a network blocked after failed logins is told so, and when to try again, even with the right password", async () => {
    server.forgetFailedLogins();
    server.configure({ bruteForceProtection: true });
    try {
      // Each wrong sign-in counts twice: the user request, then the WebDAV one that reads why.
      for (let i = 0; i < 6; i += 1) expect((await signIn("anne", "faux")).ok).toBe(false);
      const mark = server.requests.length;
      const refused = await signIn("anne", "mot-de-passe-anne");
      if (refused.ok) throw new Error("signed in");
      expect(refused.error.code).toBe("rate_limited");
      expect(signInErrorMessage(refused.error, server.url)).toBe(
        `Trop de tentatives de connexion ont échoué depuis votre réseau\u00a0: ${host} refuse toute connexion pour le moment, même avec le bon mot de passe. Réessayez dans une demi-heure.`,
      );
      expect(server.requests.slice(mark).map((r) => [r.method, r.status])).toEqual([["GET", 429]]);
      // A session already open meets the same block on every request, WebDAV ones included.
      const cloud = createNextcloudCloudService(
        createNextcloudClient({ server: server.url, username: "anne", authorization: basicAuthorization("anne", "mot-de-passe-anne"), fetch }),
      );
      const listed = await cloud.list({});
      expect(!listed.ok && listed.error.userMessage).toBe(
        "Trop de connexions ont échoué depuis votre réseau\u00a0: le serveur NorvelCloud refuse toutes vos demandes pour le moment. Réessayez dans une demi-heure.",
      );
    } finally {
      server.configure({ bruteForceProtection: false });
      server.forgetFailedLogins();
    }
  });

  it.each([
    ["with a wait in seconds", "120", "Réessayez dans 2 minutes."],
    ["with a date", "DATE", "Réessayez dans 5 minutes."],
    ["without a wait", undefined, "Réessayez dans quelques minutes."],
  ])("a proxy's rate limit %s says when to try again", async (_case, retryAfter, when) => {
    const value = retryAfter === "DATE" ? new Date(Date.now() + 300_000).toUTCString() : retryAfter;
    server.failNext({ path: "/ocs/v2.php/cloud/user", status: 429, ...(value ? { headers: { "Retry-After": value } } : {}) });
    const refused = await signIn("anne", "mot-de-passe-anne");
    expect(!refused.ok && signInErrorMessage(refused.error, server.url)).toBe(`Trop de tentatives de connexion d’affilée\u00a0: ${host} les refuse pour le moment. ${when}`);
  });
});
