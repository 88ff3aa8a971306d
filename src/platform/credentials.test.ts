// @vitest-environment jsdom
// The credential-store wrappers over the shell's real core module, a recorded channel standing
// for the native side.
import { installFakeShell, type FakeShell, type ShellAnswers } from "@norvel/platform/test-support";
import { afterEach, describe, expect, it } from "vitest";
import { NO_SECRET_STORE, forgetAccount, loadAccount, loadAuthorization, saveAccount, secretStore } from "./credentials";

let shell: FakeShell | null = null;
const inside = (answers: ShellAnswers) => (shell = installFakeShell(answers));
afterEach(() => {
  shell?.remove();
  shell = null;
});

const key = { server: "https://cloud.exemple.fr", username: "Lea" };

describe("secretStore", () => {
  it("names the store only when the system's store answers", async () => {
    const cases: Array<{ answers: ShellAnswers | null; expected: unknown }> = [
      { answers: null, expected: NO_SECRET_STORE },
      { answers: { credentials_backend: "trousseau du système (Secret Service)" }, expected: { available: true, label: "trousseau du système (Secret Service)" } },
      // No Secret Service on the session bus: no protection may be claimed.
      { answers: { credentials_backend: () => Promise.reject("Le trousseau du système est injoignable.") }, expected: NO_SECRET_STORE },
      { answers: { credentials_backend: "" }, expected: NO_SECRET_STORE },
    ];
    for (const c of cases) {
      if (c.answers) inside(c.answers);
      expect(await secretStore(), JSON.stringify(c.answers)).toEqual(c.expected);
      shell?.remove();
      shell = null;
    }
    expect(NO_SECRET_STORE).toEqual({ available: false, label: "aucun magasin sécurisé" });
  });
});

describe("account wrappers", () => {
  it("outside the shell: nothing stored, nothing to forget, and no remembering", async () => {
    expect(await loadAccount()).toEqual({ ok: true, value: null });
    expect(await loadAuthorization(key)).toEqual({ ok: true, value: null });
    expect((await forgetAccount(key)).ok).toBe(true);
    const saved = await saveAccount({ ...key, displayName: "Léa" }, "secret");
    expect(saved.ok || saved.error).toMatchObject({
      code: "not_implemented",
      message: "Aucun magasin de secrets hors de la coque native",
      userMessage: "NorvelSuite ne peut pas mémoriser votre mot de passe dans ce mode : il n’y a pas de magasin sécurisé ici.",
    });
  });

  it("send the native record and read it back in the page's form", async () => {
    let stored: unknown = { server: key.server, username: "Lea", display_name: "" };
    const fake = inside({
      credentials_account: () => stored,
      credentials_save: null,
      credentials_auth_header: "Basic TGVhOnNlY3JldA==",
      credentials_clear: null,
    });
    expect(await loadAccount()).toEqual({ ok: true, value: { server: key.server, username: "Lea", displayName: "Lea" } });
    stored = { server: key.server, username: "Lea", display_name: "Léa Martin" };
    expect(await loadAccount()).toEqual({ ok: true, value: { server: key.server, username: "Lea", displayName: "Léa Martin" } });
    stored = null;
    expect(await loadAccount()).toEqual({ ok: true, value: null });
    stored = "pas un compte";
    expect((await loadAccount()).ok).toBe(false);

    expect((await saveAccount({ ...key, displayName: "Léa Martin" }, " mot de passe ")).ok).toBe(true);
    expect(await loadAuthorization(key)).toEqual({ ok: true, value: "Basic TGVhOnNlY3JldA==" });
    expect((await forgetAccount(key)).ok).toBe(true);
    expect(fake.calls.slice(-3)).toEqual([
      { cmd: "credentials_save", args: { account: { server: key.server, username: "Lea", display_name: "Léa Martin" }, password: " mot de passe " } },
      { cmd: "credentials_auth_header", args: key },
      { cmd: "credentials_clear", args: key },
    ]);
  });

  it("turn a refusing store into a failure that never shows the store's own text", async () => {
    const refuse = () => Promise.reject("org.freedesktop.Secret.Error.IsLocked");
    inside({ credentials_account: refuse, credentials_save: refuse, credentials_auth_header: refuse, credentials_clear: refuse });
    const results = [
      ["credentials_account", await loadAccount()],
      ["credentials_save", await saveAccount({ ...key, displayName: "" }, "x")],
      ["credentials_auth_header", await loadAuthorization(key)],
      ["credentials_clear", await forgetAccount(key)],
    ] as const;
    for (const [command, result] of results) {
      expect(result.ok ? null : result.error, command).toEqual({
        code: "unknown",
        message: `Commande ${command} refusée par le magasin de secrets`,
        userMessage: "Le magasin de mots de passe du système n’a pas répondu.",
        cause: "org.freedesktop.Secret.Error.IsLocked",
      });
    }
  });
});
