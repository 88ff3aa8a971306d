// @vitest-environment jsdom
// The mailbox provider over the shell's channel as the program gives it (a scripted native side).
import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, render, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { resetChannelForTests } from "@norvel/shell/core";
import { installChannelScript, type InstalledChannel } from "../../platform/channel-script.testkit";
import { ServicesProvider } from "../services";
import { prepareNativeInvoke, resetNativeInvokeForTests } from "../services-factory";
import { recordingServices, testQueryClient } from "../test-support";
import { MailAccountsProviderFor, SANS_APPLICATION, listeDesBoites, useMailAccounts, type MailAccounts } from ".";

let shell: InstalledChannel | undefined;

afterEach(() => {
  cleanup();
  shell?.remove();
  shell = undefined;
  resetChannelForTests();
  resetNativeInvokeForTests();
});

/** A store of added mailboxes behind the three commands; `failList` makes the list unreadable. */
async function withStore(added: string[], options: { failList?: boolean } = {}) {
  shell = installChannelScript(
    {
      mail_account_list: () => {
        if (options.failList) throw "Le trousseau est verrouillé.";
        return [...added];
      },
      mail_account_save: (args: unknown) => {
        added.push((args as { username: string }).username);
        return null;
      },
      mail_account_remove: (args: unknown) => {
        const name = (args as { username: string }).username;
        added.splice(added.indexOf(name), 1);
        return null;
      },
      mail_list_folders: [],
    },
    { callable: true },
  );
  await prepareNativeInvoke();
  return shell;
}

function mount(primary: string, demo = false) {
  const seen: { current: MailAccounts | null } = { current: null };
  const { services, calls } = recordingServices();
  const Probe = () => {
    seen.current = useMailAccounts();
    return null;
  };
  render(
    <QueryClientProvider client={testQueryClient()}>
      <ServicesProvider services={{ ...services, isDemo: demo }}>
        <MailAccountsProviderFor primary={primary}>
          <Probe />
        </MailAccountsProviderFor>
      </ServicesProvider>
    </QueryClientProvider>,
  );
  return { accounts: () => seen.current!, containerCalls: calls, containerMail: services.mail };
}

describe("listeDesBoites", () => {
  it("puts the primary first and lists a name once whatever its case", () => {
    expect(listeDesBoites("Anne@example.test", ["anne@EXAMPLE.test", "societe@example.test", "Societe@example.test"])).toEqual([
      "Anne@example.test",
      "societe@example.test",
    ]);
    expect(listeDesBoites("", ["societe@example.test"])).toEqual(["societe@example.test"]);
  });
});

describe("MailAccountsProvider", () => {
  it("reads the selected mailbox's mail with a service of its own, and switches", async () => {
    const channel = await withStore(["societe@example.test"]);
    const { accounts, containerMail } = mount("anne@example.test");
    await waitFor(() => expect(accounts().accounts).toEqual(["anne@example.test", "societe@example.test"]));
    expect(accounts()).toMatchObject({ selected: "anne@example.test", available: true });
    expect(accounts().service).not.toBe(containerMail);
    const first = accounts().service;
    act(() => accounts().select("societe@example.test"));
    expect(accounts().selected).toBe("societe@example.test");
    expect(accounts().service).not.toBe(first);
    await accounts().service.listFolders();
    expect(channel.calls.at(-1)).toEqual(["mail_list_folders", { username: "societe@example.test" }]);
  });

  it("still shows the primary mailbox when the list cannot be read", async () => {
    await withStore([], { failList: true });
    const { accounts } = mount("anne@example.test");
    await waitFor(() => expect(shell!.calls.map(([c]) => c)).toContain("mail_account_list"));
    expect(accounts().accounts).toEqual(["anne@example.test"]);
    expect(accounts().selected).toBe("anne@example.test");
  });

  it("adds with the trimmed name and selects it; removing the selected one returns to the primary", async () => {
    const added: string[] = [];
    const channel = await withStore(added);
    const { accounts } = mount("anne@example.test");
    await act(() => accounts().add("  societe@example.test ", "secret"));
    expect(channel.calls).toContainEqual(["mail_account_save", { username: "societe@example.test", password: "secret" }]);
    expect(accounts().accounts).toEqual(["anne@example.test", "societe@example.test"]);
    expect(accounts().selected).toBe("societe@example.test");
    await act(() => accounts().remove("societe@example.test"));
    expect(channel.calls).toContainEqual(["mail_account_remove", { username: "societe@example.test" }]);
    expect(accounts().accounts).toEqual(["anne@example.test"]);
    expect(accounts().selected).toBe("anne@example.test");
  });

  it("without the shell reads the container's mail and refuses to add", async () => {
    await prepareNativeInvoke();
    const { accounts, containerMail } = mount("anne@example.test");
    expect(accounts()).toMatchObject({ accounts: ["anne@example.test"], available: false });
    expect(accounts().service).toBe(containerMail);
    await expect(accounts().add("x@example.test", "p")).rejects.toThrow(SANS_APPLICATION);
  });

  it("in the demonstration never touches the keyring, even inside the shell", async () => {
    await withStore(["societe@example.test"]);
    const { accounts, containerMail } = mount("", true);
    await new Promise((r) => setTimeout(r, 20));
    expect(accounts()).toMatchObject({ accounts: [], selected: "", available: false });
    expect(accounts().service).toBe(containerMail);
    await expect(accounts().add("x@example.test", "p")).rejects.toThrow(SANS_APPLICATION);
    await accounts().remove("societe@example.test");
    expect(shell!.calls).toEqual([]);
  });
});
