// @vitest-environment jsdom
// The session against the test cloud server, with the shell's channel answering the credential
// commands from a small in-memory keyring that records every call.
import { act, cleanup, configure, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { resetChannelForTests } from "@norvel/shell/core";
import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { createCloudServer, type CloudServer } from "../../../tests/servers/cloud/server.mjs";
import { createTrustingFetch } from "../../../tests/servers/cloud/fetch.mjs";
import { createWebPlatform } from "@norvel/platform";
import { createNextcloudServices } from "@norvel/core";
import { installChannelScript, type InstalledChannel } from "../../platform/channel-script.testkit";
import { basicAuthorization } from "../../modules/auth/basic-auth";
import { AppProviders } from "../providers";
import { oublierTrousseauPourTests } from "../../modules/mail/trousseau";
import { PrivacySection } from "../../modules/settings/sections";
import { SessionGate, SessionProvider, useSession } from ".";
import { AvisSession } from "./AvisSession";

type Named = { readonly server: string; readonly username: string };
const fetchHolder = vi.hoisted(() => ({
  fetch: undefined as unknown,
  forAccount: undefined as unknown as (account: Named) => unknown,
}));
vi.mock("../../platform/fetch", () => ({
  resolveFetch: async () => fetchHolder.fetch,
  resolveAccountFetch: async (account: Named) => fetchHolder.forAccount(account),
}));

// Every step meets the real test server: give a loaded machine time.
configure({ asyncUtilTimeout: 8000 });

let server: CloudServer;

/** What the shell's side holds for an account (the keyring, else the session's memory). */
let heldSecret: (account: Named) => string | undefined = () => undefined;
/** Each request the account's fetch was handed, as the page wrote it. */
let named: { url: string; account: Named; headers: Headers }[] = [];

beforeAll(async () => {
  server = await createCloudServer({ users: [{ id: "anne", password: "s3cret", displayName: "Anne Martin" }] });
  const trusting = createTrustingFetch(server.ca);
  fetchHolder.fetch = trusting;
  // The native side of a request naming the account: the header from the secret it holds.
  fetchHolder.forAccount = (account) => (url: string, init: RequestInit) => {
    const headers = new Headers(init.headers);
    named.push({ url, account, headers: new Headers(headers) });
    const secret = heldSecret(account);
    if (secret !== undefined && !headers.has("authorization")) headers.set("Authorization", basicAuthorization(account.username, secret));
    return trusting(url, { ...init, headers });
  };
});
afterAll(() => server.close());

let shell: InstalledChannel | undefined;
afterEach(() => {
  named = [];
  heldSecret = () => undefined;
  cleanup();
  shell?.remove();
  shell = undefined;
  resetChannelForTests();
  localStorage.clear();
});

interface Wire {
  server: string;
  username: string;
  display_name: string;
}

/** A keyring as the native commands keep it: the record, passwords by account key. */
function keyring(options: { record?: Wire | null; passwords?: Record<string, string>; backend?: "fails" | "none"; keepOnClear?: boolean; clearFails?: boolean; saveFails?: boolean; locked?: boolean } = {}) {
  let record = options.record ?? null;
  const passwords = new Map(Object.entries(options.passwords ?? {}));
  const memory: { account: Wire; password: string }[] = [];
  const answers: Record<string, unknown> = {
    credentials_backend: () => {
      if (options.backend === "fails") throw "Le trousseau de clés du système ne répond pas.";
      return options.backend === "none" ? "" : "trousseau de clés du système";
    },
    credentials_account: () => {
      if (options.backend === "none") throw "Aucun magasin de secrets.";
      if (options.locked) throw "Le déverrouillage du trousseau a été annulé.";
      return record;
    },
    credentials_auth_header: (args: unknown) => {
      if (options.backend === "none") throw "Aucun magasin de secrets.";
      const { server: s, username } = args as { server: string; username: string };
      const password = passwords.get(`${s}|${username}`);
      return password === undefined ? null : basicAuthorization(username, password);
    },
    credentials_has_password: (args: unknown) => {
      if (options.backend === "none") throw "Aucun magasin de secrets.";
      const { server: s, username } = args as { server: string; username: string };
      return passwords.has(`${s}|${username}`);
    },
    credentials_save: (args: unknown) => {
      const { account, password, persist } = args as { account: Wire; password: string; persist?: boolean };
      // A memory-only save never meets the keyring.
      if (options.saveFails && persist !== false) throw "Le trousseau de clés du système a refusé l’opération.";
      if (persist === false) {
        memory.push({ account, password });
        return null;
      }
      passwords.set(`${account.server}|${account.username}`, password);
      record = account;
      return null;
    },
    credentials_clear: (args: unknown) => {
      const { server: s, username } = args as { server: string; username: string };
      memory.length = 0;
      if (options.clearFails) throw "Le trousseau de clés du système est resté verrouillé.";
      if (options.keepOnClear) return null;
      passwords.delete(`${s}|${username}`);
      record = null;
      return null;
    },
  };
  heldSecret = ({ server: s, username }) =>
    passwords.get(`${s}|${username}`) ?? memory.find(({ account }) => account.server === s && account.username === username)?.password;
  shell = installChannelScript(answers, { callable: true });
  const calls = shell.calls;
  return {
    calls: () => calls.map(([command, args]) => [command, args]),
    commands: () => calls.map(([command]) => command),
    record: () => record,
    passwords,
    memory,
  };
}

function Probe() {
  const session = useSession();
  return (
    <output data-testid="state">
      {JSON.stringify({ status: session.status, account: session.account, remembered: session.remembered, notice: session.notice })}
    </output>
  );
}

/** The session's state as rendered, once it has left "loading". */
async function settled() {
  await waitFor(() => expect(JSON.parse(screen.getByTestId("state").textContent ?? "{}").status).not.toBe("loading"));
  return JSON.parse(screen.getByTestId("state").textContent ?? "{}") as {
    status: string;
    account: unknown;
    remembered: unknown;
    notice: string | null;
  };
}

let signedIn: ReturnType<typeof useSession> | null = null;
function Capture() {
  signedIn = useSession();
  return null;
}

function mount(children: React.ReactNode = null) {
  return render(
    <SessionProvider>
      <Probe />
      <Capture />
      {children}
    </SessionProvider>,
  );
}

const stored = (): Wire => ({ server: server.url, username: "Anne", display_name: "" });

describe("resume at start", () => {
  it.each([
    {
      name: "nothing stored",
      ring: () => keyring(),
      expected: { status: "anonymous", remembered: null, notice: null },
    },
    {
      name: "a record whose password is gone, with a store",
      ring: () => keyring({ record: stored() }),
      expected: {
        status: "anonymous",
        remembered: { server: "URL", username: "Anne", displayName: "Anne" },
        notice:
          "NorvelSuite n’a pas pu lire votre mot de passe enregistré. Saisissez-le à nouveau : ce n’est pas votre mot de passe qui est en cause.",
      },
    },
    {
      name: "a record whose password is gone, without a reachable store",
      ring: () => keyring({ record: stored(), backend: "fails" }),
      expected: { status: "anonymous", remembered: { server: "URL", username: "Anne", displayName: "Anne" }, notice: null },
    },
    {
      name: "a keyring whose unlock is cancelled, after this account was opened here",
      ring: () => {
        localStorage.setItem("norvel.recent.account", `${server.url}|Anne`);
        return keyring({ record: stored(), passwords: { [`${server.url}|Anne`]: "s3cret" }, locked: true });
      },
      expected: {
        status: "anonymous",
        remembered: { server: "URL", username: "Anne", displayName: "Anne" },
        notice:
          "Le trousseau de clés du système est resté verrouillé : NorvelSuite n’a pas pu y lire votre compte enregistré et n’a rien repris. Connectez-vous, ou relancez NorvelSuite pour déverrouiller le trousseau.",
      },
    },
    {
      name: "a keyring whose unlock is cancelled, on a device where no account was opened",
      ring: () => keyring({ record: stored(), locked: true }),
      expected: {
        status: "anonymous",
        remembered: null,
        notice:
          "Le trousseau de clés du système est resté verrouillé : NorvelSuite n’a pas pu y lire votre compte enregistré et n’a rien repris. Connectez-vous, ou relancez NorvelSuite pour déverrouiller le trousseau.",
      },
    },
    {
      name: "a password the server refuses",
      ring: () => keyring({ record: stored(), passwords: { [`${server.url}|Anne`]: "ancien" } }),
      expected: {
        status: "anonymous",
        remembered: { server: "URL", username: "Anne", displayName: "Anne" },
        notice: "HOST a refusé vos identifiants enregistrés. Votre mot de passe a peut-être changé depuis votre dernière connexion.",
      },
    },
    {
      name: "a server that cannot be reached",
      ring: () =>
        keyring({ record: { server: "https://127.0.0.1:9", username: "Anne", display_name: "Anne" }, passwords: { "https://127.0.0.1:9|Anne": "s3cret" } }),
      expected: {
        status: "anonymous",
        remembered: { server: "https://127.0.0.1:9", username: "Anne", displayName: "Anne" },
        notice: "NorvelSuite n’arrive pas à joindre 127.0.0.1:9. Vérifiez votre connexion, puis réessayez.",
      },
    },
    {
      name: "a password the server accepts",
      ring: () => keyring({ record: stored(), passwords: { [`${server.url}|Anne`]: "s3cret" } }),
      expected: {
        status: "connected",
        remembered: { server: "URL", username: "Anne", displayName: "Anne Martin" },
        notice: null,
      },
    },
  ])("$name", async ({ ring, expected }) => {
    const keys = ring();
    mount();
    const state = await settled();
    const host = new URL(server.url).host;
    const fill = (value: unknown) => JSON.parse(JSON.stringify(value).replaceAll('"URL"', JSON.stringify(server.url)).replaceAll("HOST", host));
    expect(state).toMatchObject(fill(expected));
    // A failed resume never deletes anything.
    expect(keys.commands()).not.toContain("credentials_clear");
  });
});

describe("the credential stays on the native side", () => {
  /** The user the open session's services load from the server: a request as any screen makes. */
  const restoredName = async () => {
    const restored = await signedIn!.services!.auth.restore();
    return restored.ok ? restored.value?.user.displayName : restored.error.code;
  };
  const noHeaderOfItsOwn = () => {
    expect(named.length).toBeGreaterThan(0);
    for (const request of named) {
      expect(request.account).toMatchObject({ server: server.url, username: "Anne" });
      expect(request.headers.has("authorization")).toBe(false);
    }
  };

  it("a resumed session asks only whether a password is kept, and its requests name the account", async () => {
    const keys = keyring({ record: stored(), passwords: { [`${server.url}|Anne`]: "s3cret" } });
    mount();
    expect((await settled()).status).toBe("connected");
    expect(keys.commands()).toContain("credentials_has_password");
    expect(keys.commands()).not.toContain("credentials_auth_header");
    expect(await restoredName()).toBe("Anne Martin");
    noHeaderOfItsOwn();
  });

  it.each([true, false])("after a sign-in (remember: %s), the session's requests name the account", async (remember) => {
    keyring();
    mount();
    await settled();
    await act(async () => {
      await signedIn!.signIn({ server: `${server.url}/`, username: " Anne ", password: "s3cret", remember });
    });
    expect((await settled()).status).toBe("connected");
    // The check itself went with the header built from the typed password, not through the account.
    expect(named).toEqual([]);
    expect(await restoredName()).toBe("Anne Martin");
    noHeaderOfItsOwn();
  });

  it("where the native side cannot authenticate, the page keeps sending the header itself", async () => {
    keyring();
    const forAccount = fetchHolder.forAccount;
    fetchHolder.forAccount = () => null;
    try {
      mount();
      await settled();
      await act(async () => {
        await signedIn!.signIn({ server: server.url, username: "anne", password: "s3cret", remember: true });
      });
      expect(await restoredName()).toBe("Anne Martin");
    } finally {
      fetchHolder.forAccount = forAccount;
    }
  });
});

describe("sign-in", () => {
  const input = (remember: boolean) => ({ server: `${server.url}/`, username: " Anne ", password: "s3cret", remember });

  it("with remember: saves the account under the login as typed", async () => {
    const keys = keyring();
    mount();
    await settled();
    let result: unknown;
    await act(async () => {
      result = await signedIn!.signIn(input(true));
    });
    const account = { server: server.url, username: "Anne", displayName: "Anne Martin" };
    expect(result).toEqual({ ok: true, value: account });
    expect(await settled()).toMatchObject({ status: "connected", account, remembered: account, notice: null });
    expect(keys.calls().filter(([c]) => c === "credentials_save" || c === "credentials_clear")).toEqual([
      ["credentials_save", { account: { server: server.url, username: "Anne", display_name: "Anne Martin" }, password: "s3cret" }],
    ]);
    expect(signedIn!.services?.backendLabel).toBe("127.0.0.1");
  });

  it("without remember: forgets what was stored, then hands the password over for memory only", async () => {
    const keys = keyring({ record: stored(), passwords: { [`${server.url}|Anne`]: "ancien" } });
    mount();
    await settled();
    await act(async () => {
      await signedIn!.signIn(input(false));
    });
    expect(await settled()).toMatchObject({ status: "connected", remembered: null });
    expect(keys.calls().filter(([c]) => c === "credentials_save" || c === "credentials_clear")).toEqual([
      ["credentials_clear", { server: server.url, username: "Anne" }],
      [
        "credentials_save",
        { account: { server: server.url, username: "Anne", display_name: "Anne Martin" }, password: "s3cret", persist: false },
      ],
    ]);
    expect(keys.record()).toBeNull();
    expect(keys.passwords.size).toBe(0);
  });

  it("without remember, a keyring that keeps the earlier account says so: the next start would use it", async () => {
    const keys = keyring({ record: stored(), passwords: { [`${server.url}|Anne`]: "ancien" }, clearFails: true });
    mount();
    await settled();
    await act(async () => {
      await signedIn!.signIn(input(false));
    });
    expect(await settled()).toMatchObject({
      status: "connected",
      remembered: null,
      notice:
        "NorvelSuite n’a pas pu retirer votre mot de passe du trousseau de clés du système. Il pourrait encore servir à vous reconnecter au prochain démarrage : supprimez-le depuis le gestionnaire de ce trousseau.",
    });
    expect(keys.passwords.get(`${server.url}|Anne`)).toBe("ancien");
  });

  it("a store that fails to save lets the user in, saying the password was not kept, the password kept in memory for the mail", async () => {
    const keys = keyring({ saveFails: true });
    mount();
    await settled();
    await act(async () => {
      await signedIn!.signIn(input(true));
    });
    expect(await settled()).toMatchObject({
      status: "connected",
      remembered: null,
      notice:
        "NorvelSuite n’a pas pu enregistrer votre mot de passe dans le trousseau de clés du système : vous êtes connecté pour cette fois, et il vous sera demandé de nouveau au prochain démarrage.",
    });
    expect(keys.memory).toEqual([{ account: { server: server.url, username: "Anne", display_name: "Anne Martin" }, password: "s3cret" }]);
  });

  it("says in the application that the password was not kept, until dismissed", async () => {
    keyring({ saveFails: true });
    mount(<AvisSession />);
    await settled();
    const notKept = /n’a pas pu enregistrer votre mot de passe dans le trousseau de clés du système/;
    const shown = () => screen.queryByText(notKept, { selector: "[role=status] p" });
    expect(shown()).toBeNull();
    await act(async () => {
      await signedIn!.signIn(input(true));
    });
    const banner = (await screen.findByText(notKept, { selector: "[role=status] p" })).closest("[role=status]") as HTMLElement;
    await userEvent.click(within(banner).getByRole("button", { name: "Masquer ce message" }));
    expect(shown()).toBeNull();
  });

  it("shows no notice in the application when the password was kept", async () => {
    keyring();
    mount(<AvisSession />);
    await settled();
    await act(async () => {
      await signedIn!.signIn(input(true));
    });
    expect((await settled()).status).toBe("connected");
    expect(screen.queryByRole("button", { name: "Masquer ce message" })).toBeNull();
  });

  it.each([
    ["remembered", {}, true, "Dans le trousseau de clés du système", /confié au trousseau de clés de votre session/],
    ["unticked", {}, false, "Dans la mémoire de cette session", /n’est gardé que dans la mémoire de cette session/],
    ["refused by the store", { saveFails: true }, true, "Dans la mémoire de cette session", /n’est gardé que dans la mémoire de cette session/],
  ] as const)("the privacy settings say where the session's password is: %s", async (_, options, remember, where, text) => {
    oublierTrousseauPourTests();
    keyring(options);
    mount(<PrivacySection />);
    await settled();
    await act(async () => {
      await signedIn!.signIn(input(remember));
    });
    const card = await screen.findByRole("region", { name: "Où vit votre mot de passe" });
    await waitFor(() => expect(within(card).getByText("Mot de passe de cette session").nextElementSibling?.textContent).toBe(where));
    expect(within(card).getByText(text)).toBeTruthy();
  });

  it("a refused password leaves the state as it was and saves nothing", async () => {
    const keys = keyring();
    mount();
    await settled();
    let result: { ok: boolean; error?: { code: string } } | undefined;
    await act(async () => {
      result = await signedIn!.signIn({ ...input(true), password: "faux" });
    });
    expect(result?.error?.code).toBe("unauthorized");
    expect(await settled()).toMatchObject({ status: "anonymous", account: null });
    expect(keys.commands()).not.toContain("credentials_save");
  });
});

describe("access refused while the application runs", () => {
  it("returns to the sign-in screen with its notice; a late refusal of an earlier session changes nothing", async () => {
    keyring();
    const lost: Array<() => void> = [];
    render(
      <SessionProvider
        createServices={(input) => {
          lost.push(input.onSessionLost);
          return createNextcloudServices({ config: input.config, onSessionLost: input.onSessionLost });
        }}
      >
        <Probe />
        <Capture />
      </SessionProvider>,
    );
    await settled();
    const input = { server: server.url, username: "anne", password: "s3cret", remember: true };
    await act(async () => {
      await signedIn!.signIn(input);
    });
    await act(async () => {
      await signedIn!.signOut();
      await signedIn!.signIn(input);
    });
    act(() => lost[0]!());
    expect((await settled()).status).toBe("connected");
    act(() => lost[1]!());
    const state = await settled();
    expect(state).toMatchObject({ status: "anonymous", account: null, notice: "Votre accès a été refusé par le serveur. Reconnectez-vous." });
    expect(state.remembered).not.toBeNull();
  });
});

describe("before a session", () => {
  it.each([
    ["on the desktop, under a bar that moves the window and closes it", true],
    ["in a browser, without one", false],
  ])("shows the sign-in screen %s", async (_, native) => {
    keyring();
    const close = vi.fn(async () => undefined);
    const web = createWebPlatform();
    const platform = { ...web, info: { ...web.info, native }, conventions: { ...web.conventions, windowControls: "right" as const }, window: { ...web.window, close } };
    mount(<SessionGate platform={platform}>{() => null}</SessionGate>);
    await screen.findByRole("button", { name: "Se connecter" });
    const bar = document.querySelector("header[data-norvel-drag-region]");
    expect(bar !== null).toBe(native);
    if (!native) return;
    await userEvent.click(within(bar as HTMLElement).getByRole("button", { name: "Fermer" }));
    expect(close).toHaveBeenCalledTimes(1);
  });
});

describe("sign-out", () => {
  function CacheProbe() {
    const client = useQueryClient();
    const session = useSession();
    const [, redraw] = useState(0);
    useEffect(() => client.getQueryCache().subscribe(() => redraw((n) => n + 1)), [client]);
    return (
      <>
        <output data-testid="cache">{client.getQueryCache().getAll().length}</output>
        <button onClick={() => client.setQueryData(["cloud", "usage"], { used: 1 })}>remplir</button>
        <button onClick={() => void session.signOut()}>sortir</button>
      </>
    );
  }

  const gate = (
    <SessionGate>
      {(services) => (
        <AppProviders services={services} platform={createWebPlatform()}>
          <CacheProbe />
        </AppProviders>
      )}
    </SessionGate>
  );

  it("forgets the account; the next session starts with an empty cache", async () => {
    const keys = keyring();
    localStorage.setItem("norvel.recent", "[]");
    mount(gate);
    await settled();
    const user = userEvent.setup();
    await act(async () => {
      await signedIn!.signIn({ server: server.url, username: "anne", password: "s3cret", remember: true });
    });
    await user.click(await screen.findByRole("button", { name: "remplir" }));
    await waitFor(() => expect(screen.getByTestId("cache").textContent).toBe("1"));
    await user.click(screen.getByRole("button", { name: "sortir" }));
    expect(await screen.findByRole("button", { name: "Se connecter" })).toBeTruthy();
    expect(await settled()).toMatchObject({ status: "anonymous", account: null, remembered: null, notice: null });
    expect(keys.record()).toBeNull();
    expect(keys.passwords.size).toBe(0);
    expect(localStorage.getItem("norvel.recent")).toBeNull();
    await act(async () => {
      await signedIn!.signIn({ server: server.url, username: "anne", password: "s3cret", remember: false });
    });
    await waitFor(() => expect(screen.getByTestId("cache").textContent).toBe("0"));
  });

  it("warns of nothing without a store, where nothing was ever kept", async () => {
    keyring({ backend: "none" });
    mount();
    await settled();
    await act(async () => {
      await signedIn!.signIn({ server: server.url, username: "anne", password: "s3cret", remember: false });
    });
    await act(async () => {
      await signedIn!.signOut();
    });
    expect(await settled()).toMatchObject({ status: "anonymous", notice: null });
  });

  it("says so when the keyring kept the account", async () => {
    keyring({ keepOnClear: true });
    mount();
    await settled();
    await act(async () => {
      await signedIn!.signIn({ server: server.url, username: "anne", password: "s3cret", remember: true });
    });
    await act(async () => {
      await signedIn!.signOut();
    });
    const state = await settled();
    expect(state.status).toBe("anonymous");
    expect(state.notice).toBe(
      "NorvelSuite n’a pas pu retirer votre mot de passe du trousseau de clés du système. Il pourrait encore servir à vous reconnecter au prochain démarrage : supprimez-le depuis le gestionnaire de ce trousseau.",
    );
  });
});
