// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { createWebPlatform } from "./index";

afterEach(() => vi.unstubAllGlobals());

describe("the web platform", () => {
  it("opens addresses in a new context without opener or referrer, and refuses files and other schemes", async () => {
    const open = vi.fn();
    vi.stubGlobal("open", open);
    const { shell } = createWebPlatform();
    await shell.openExternal("https://cloud.exemple.fr/s/abc");
    await expect(shell.openExternal("file:///home/u/a.pdf")).rejects.toThrow("Lien refusé, protocole non autorisé : file:///home/u/a.pdf");
    expect(open.mock.calls).toEqual([["https://cloud.exemple.fr/s/abc", "_blank", "noopener,noreferrer"]]);
    await expect(shell.openPath("/a")).rejects.toThrow("Le navigateur ne peut pas ouvrir un fichier du disque.");
    await expect(shell.revealInFileManager("/a")).rejects.toThrow("Le navigateur ne peut pas ouvrir l'explorateur de fichiers.");
    expect(await shell.downloadsDir()).toBeNull();
  });

  it("keeps values for the tab only and refuses what needs the desktop program", async () => {
    const platform = createWebPlatform({ appVersion: "1.6.3" });
    expect(platform.info).toEqual({ id: "web", label: "Navigateur", appVersion: "1.6.3", native: false });
    const { secureStorage } = platform;
    await secureStorage.set("k", "v");
    expect([secureStorage.backend, secureStorage.encrypted, await secureStorage.get("k")]).toEqual(["mémoire de session", false, "v"]);
    await secureStorage.remove("k");
    expect(await secureStorage.get("k")).toBeNull();
    expect(localStorage.length).toBe(0);
    await expect(platform.autostart.enable()).rejects.toThrow("Le démarrage automatique demande l'application de bureau.");
    expect(() => platform.shortcuts.register("Ctrl+K", () => undefined)).toThrow("Les raccourcis globaux demandent l'application de bureau.");
    expect(await platform.updates.check()).toEqual({ kind: "unsupported" });
    expect(await platform.updates.install()).toEqual({ ok: false, message: "Rechargez la page : elle est toujours à jour." });
    expect([await platform.dialogs.openFiles({ multiple: true }), await platform.dialogs.saveFile()]).toEqual([[], null]);
    await platform.window.setTitle("Agenda");
    expect(document.title).toBe("Agenda");
  });

  it("shows browser notifications only once granted, and asks only when not granted", async () => {
    const shown: Array<[string, NotificationOptions | undefined]> = [];
    const FakeNotification = Object.assign(
      function (this: { onclick: unknown }, title: string, options?: NotificationOptions) {
        shown.push([title, options]);
      },
      { permission: "default", requestPermission: vi.fn(async () => "denied") },
    );
    vi.stubGlobal("Notification", FakeNotification);
    const { notifications } = createWebPlatform();
    await notifications.notify({ title: "Rappel" });
    expect(await notifications.requestPermission()).toBe(false);
    FakeNotification.permission = "granted";
    expect(await notifications.requestPermission()).toBe(true);
    expect(FakeNotification.requestPermission).toHaveBeenCalledTimes(1);
    await notifications.notify({ title: "Rappel", body: "Réunion à 10 h", silent: false, deepLink: "calendar" });
    expect(shown).toEqual([["Rappel", { body: "Réunion à 10 h", silent: false }]]);
  });
});
