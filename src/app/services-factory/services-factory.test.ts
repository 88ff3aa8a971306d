// @vitest-environment jsdom
import { resetChannelForTests } from "@norvel/shell/core";
import { afterEach, describe, expect, it } from "vitest";
import { installChannelScript } from "../../platform/channel-script.testkit";
import { createSessionServices, prepareNativeInvoke, resetNativeInvokeForTests } from ".";

const config = { server: "https://cloud.norvelcloud.fr", username: "anne.id", authorization: "Basic eA==" };

let removeShell: (() => void) | undefined;

afterEach(() => {
  removeShell?.();
  removeShell = undefined;
  resetChannelForTests();
  resetNativeInvokeForTests();
});

describe("outside the shell", () => {
  it("has no invoke function and no mail", async () => {
    expect(await prepareNativeInvoke()).toBeNull();
    const services = createSessionServices({ config, onSessionLost: () => undefined });
    const folders = await services.mail.listFolders();
    expect(folders.ok ? null : folders.error.code).toBe("not_implemented");
    expect([...services.capabilities].some((c) => c.startsWith("mail."))).toBe(false);
  });
});

describe("inside the shell", () => {
  it("resolves once, announces the mail and names the mailbox by the login as typed", async () => {
    const shell = installChannelScript({ mail_list_folders: [] });
    removeShell = shell.remove;
    const first = prepareNativeInvoke();
    expect(prepareNativeInvoke()).toBe(first);
    expect(await first).not.toBeNull();
    const services = createSessionServices({ config, login: "Anne.Martin", onSessionLost: () => undefined });
    const caps = [...services.capabilities];
    expect(caps.filter((c) => c.startsWith("mail."))).toEqual(["mail.read", "mail.folders", "mail.search", "mail.send"]);
    expect(caps).toContain("search.federated");
    expect(caps.some((c) => c.startsWith("ai."))).toBe(false);
    await services.mail.listFolders();
    expect(shell.calls[0]).toEqual(["mail_list_folders", { username: "Anne.Martin" }]);
  });
});
