// @vitest-environment jsdom
// The account's fetch inside the shell: requests to the account's own server name the account
// (the native side adds its header from the secret store); any other address goes without it.
import { resetChannelForTests } from "@norvel/shell/core";
import { afterEach, describe, expect, it } from "vitest";
import { installChannelScript, type InstalledChannel } from "./channel-script.testkit";
import { resolveAccountFetch } from "./fetch";

const account = { server: "https://cloud.norvelcloud.fr", username: "Anne" };

let shell: InstalledChannel | undefined;
afterEach(() => {
  shell?.remove();
  shell = undefined;
  resetChannelForTests();
});

function nativeHttp() {
  shell = installChannelScript(
    {
      "plugin:http|fetch": 3,
      "plugin:http|fetch_send": { status: 204, statusText: "No Content", headers: [], url: "", rid: 3, body: "" },
      "plugin:http|fetch_cancel_body": null,
    },
    { callable: true },
  );
  return () =>
    shell!.calls
      .filter(([command]) => command === "plugin:http|fetch")
      .map(([, args]) => (args as { clientConfig: { account?: unknown; headers: [string, string][] } }).clientConfig);
}

describe("resolveAccountFetch", () => {
  it.each([
    ["the server's own address", "https://cloud.norvelcloud.fr/remote.php/dav/files/Anne/", true],
    ["the server's origin written with its port", "https://cloud.norvelcloud.fr:443/ocs/v2.php/cloud/user", true],
    ["another host", "https://autre.norvelcloud.fr/remote.php/dav/files/Anne/", false],
    ["another port", "https://cloud.norvelcloud.fr:8443/x", false],
    ["another scheme", "http://cloud.norvelcloud.fr/x", false],
  ])("%s: named %s", async (_, url, named) => {
    const sent = nativeHttp();
    const fetch = await resolveAccountFetch(account);
    expect(fetch).not.toBeNull();
    await fetch!(url, { method: "GET", headers: { "OCS-APIRequest": "true" } });
    const [config] = sent();
    expect(config!.account).toEqual(named ? account : undefined);
    expect(config!.headers.some(([name]) => name.toLowerCase() === "authorization")).toBe(false);
  });

  it("is null outside the shell, where the page sends the header itself", async () => {
    expect(await resolveAccountFetch(account)).toBeNull();
  });
});
