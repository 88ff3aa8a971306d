// Accounts whose own password the server refuses for a client's sign-in (two-factor set up, or app
// passwords imposed), against the test cloud server answering as the real one does.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { APP_PASSWORD_REQUIRED_TEXT, needsAppPassword } from "@norvel/core";
import { createTrustingFetch } from "../../../tests/servers/cloud/fetch.mjs";
import { createCloudServer, type CloudServer } from "../../../tests/servers/cloud/server.mjs";
import { signInErrorMessage } from "./messages";
import { signInWithPassword } from "./sign-in";

const APP_PASSWORD = "Xq7Rt-2mPzk-Lw9Ds-Hc4Nv-Bf6Yj";
let server: CloudServer;
let fetch: ReturnType<typeof createTrustingFetch>;

beforeAll(async () => {
  server = await createCloudServer({
    users: [
      { id: "double", password: "mot-de-passe-double", twoFactor: true, appPasswords: [APP_PASSWORD] },
      { id: "anne", password: "mot-de-passe-anne", appPasswords: ["Anne1-Anne2-Anne3-Anne4-Anne5"] },
    ],
  });
  fetch = createTrustingFetch(server.ca);
});
afterAll(() => server.close());

const signIn = (username: string, password: string) => signInWithPassword({ server: server.url, username, password }, { fetch });

describe("a sign-in the server refuses for its password", () => {
  // The server refuses before it checks the password: a wrong one is told the same.
  it.each([
    ["its own password", "mot-de-passe-double"],
    ["a wrong password", "faux"],
  ])("a two-factor account with %s is told to use an app password", async (_case, password) => {
    const mark = server.requests.length;
    const refused = await signIn("double", password);
    if (refused.ok) throw new Error("signed in");
    expect(needsAppPassword(refused.error)).toBe(true);
    expect(signInErrorMessage(refused.error, server.url)).toBe(APP_PASSWORD_REQUIRED_TEXT);
    // The OCS refusal says nothing of it; the WebDAV layer's hint does.
    expect(server.requests.slice(mark).map((r) => [r.method, r.status])).toEqual([
      ["GET", 401],
      ["PROPFIND", 401],
    ]);
  });

  it("an app password typed in the field signs the account in", async () => {
    const signed = await signIn("double", APP_PASSWORD);
    expect(signed.ok && signed.value.userId).toBe("double");
  });

  it("a wrong password elsewhere is still a wrong password", async () => {
    const refused = await signIn("anne", "faux");
    if (refused.ok) throw new Error("signed in");
    expect(needsAppPassword(refused.error)).toBe(false);
    expect(signInErrorMessage(refused.error, server.url)).toBe("Adresse ou mot de passe incorrect.");
  });

  it("a server that takes app passwords only refuses every account's own password", async () => {
    server.configure({ tokenAuthEnforced: true });
    try {
      const refused = await signIn("anne", "mot-de-passe-anne");
      expect(!refused.ok && signInErrorMessage(refused.error, server.url)).toBe(APP_PASSWORD_REQUIRED_TEXT);
      const signed = await signIn("anne", "Anne1-Anne2-Anne3-Anne4-Anne5");
      expect(signed.ok && signed.value.userId).toBe("anne");
    } finally {
      server.configure({ tokenAuthEnforced: false });
    }
  });
});
