// @vitest-environment jsdom
// The desktop adapters over the shell's real page-side modules, a recorded channel standing for
// the native side: which command each operation sends, with which arguments.
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { createLinuxPlatform } from "../profiles";
import { installFakeShell, settle, type FakeShell, type ShellAnswers } from "../test-support";
import { carriesUpdates, createNativeUpdates, MANAGED_COPY_TEXT, PACKAGED_BUILD_TEXT, readableUpdateMessage } from "./updates";
import { listenNative, loadFacility, loadOnce, type FacilityKey } from "./runtime";

let shell: FakeShell | null = null;
// Loaded once up front, so that subscriptions made below are in place after a few ticks.
beforeAll(async () => {
  const keys: FacilityKey[] = ["core", "event", "window", "path", "notification", "store", "dialog", "opener", "autostart", "globalShortcut", "os", "updater", "process"];
  await Promise.all(keys.map((key) => loadFacility(key)));
});
afterEach(() => {
  shell?.remove();
  shell = null;
});

function linux(answers: ShellAnswers, env = { tray: true, autostart: true }) {
  shell = installFakeShell(answers);
  return { shell, platform: createLinuxPlatform({ appVersion: "1.6.3", supportsTray: env.tray, supportsAutostart: env.autostart }) };
}

describe("notifications", () => {
  it("send the notification once granted, ask when not, and do nothing when refused", async () => {
    const granted = linux({ "plugin:notification|is_permission_granted": true, "plugin:notification|notify": null });
    await granted.platform.notifications.notify({ title: "Nouveau message", body: "De Léa", silent: true, deepLink: "mail/1" });
    expect(granted.shell.calls.at(-1)).toEqual({
      cmd: "plugin:notification|notify",
      args: { options: { title: "Nouveau message", body: "De Léa", silent: true } },
    });
    shell!.remove();

    for (const answer of ["granted", "denied"] as const) {
      const asked = linux({
        "plugin:notification|is_permission_granted": false,
        "plugin:notification|request_permission": answer,
        "plugin:notification|notify": null,
      });
      await asked.platform.notifications.notify({ title: "t" });
      expect(asked.shell.commands(), answer).toEqual([
        "notification|is_permission_granted",
        "notification|request_permission",
        ...(answer === "granted" ? ["notification|notify"] : []),
      ]);
      shell!.remove();
    }
  });

  it("send unread counts truncated and never below zero, for the badge and the tray", async () => {
    const { shell, platform } = linux({ set_unread_badge: null });
    await platform.notifications.setBadgeCount(3.7);
    await platform.tray.setUnreadCount(-2);
    await platform.tray.setUnreadCount(2 ** 40);
    await platform.tray.setTooltip("ignoré");
    expect(shell.calls).toEqual([
      { cmd: "set_unread_badge", args: { count: 3 } },
      { cmd: "set_unread_badge", args: { count: 0 } },
      { cmd: "set_unread_badge", args: { count: 4294967295 } },
    ]);
  });
});

describe("key-value storage", () => {
  it("opens its file once, answers only texts, writes and saves at once, and opens again after a failure", async () => {
    let loads = 0;
    const values: Record<string, unknown> = { theme: "dark", edited: 42 };
    const { shell, platform } = linux({
      "plugin:store|load": () => {
        if (loads++ === 0) throw "fichier illisible";
        return 9;
      },
      "plugin:store|get": ({ args }: { args: Record<string, unknown> }) => [values[String(args.key)] ?? null, String(args.key) in values],
      "plugin:store|set": null,
      "plugin:store|delete": true,
      "plugin:store|save": null,
    });
    const storage = platform.secureStorage;
    await expect(storage.get("theme")).rejects.toThrow("fichier illisible");
    expect(await Promise.all([storage.get("theme"), storage.get("edited"), storage.get("absent")])).toEqual(["dark", null, null]);
    await storage.set("theme", "light");
    await storage.remove("theme");
    const calls = shell.calls.filter((c) => !c.cmd.endsWith("|get"));
    expect(calls).toEqual([
      { cmd: "plugin:store|load", args: { path: "norvel-secrets.json", options: { autoSave: 200 } } },
      { cmd: "plugin:store|load", args: { path: "norvel-secrets.json", options: { autoSave: 200 } } },
      { cmd: "plugin:store|set", args: { rid: 9, key: "theme", value: "light" } },
      { cmd: "plugin:store|save", args: { rid: 9 } },
      { cmd: "plugin:store|delete", args: { rid: 9, key: "theme" } },
      { cmd: "plugin:store|save", args: { rid: 9 } },
    ]);
  });
});

describe("window", () => {
  it("acts on the current window, shows through focus_main_window and follows the maximised state", async () => {
    let maximized = false;
    const { shell, platform } = linux({
      "plugin:window|close": null,
      "plugin:window|minimize": null,
      "plugin:window|set_title": null,
      "plugin:window|is_maximized": () => maximized,
      focus_main_window: null,
    });
    await platform.window.close();
    await platform.window.minimize();
    await platform.window.setTitle("Courrier");
    await platform.window.show();
    expect(shell.calls).toEqual([
      { cmd: "plugin:window|close", args: { label: "main" } },
      { cmd: "plugin:window|minimize", args: { label: "main" } },
      { cmd: "plugin:window|set_title", args: { label: "main", value: "Courrier" } },
      { cmd: "focus_main_window", args: {} },
    ]);

    const seen: boolean[] = [];
    const stop = platform.window.onMaximizeChange((m) => seen.push(m));
    const early: boolean[] = [];
    // Stopped before its subscription is in place: dropped as soon as it arrives.
    platform.window.onMaximizeChange((m) => early.push(m))();
    await settle();
    maximized = true;
    shell.emit("shell://resized", { width: 1920, height: 1080 });
    await settle();
    maximized = false;
    shell.emit("shell://resized", { width: 1360, height: 860 });
    await settle();
    stop();
    shell.emit("shell://resized", { width: 1, height: 1 });
    await settle();
    expect(seen).toEqual([true, false]);
    expect(early).toEqual([]);
  });

  it("turns the shell's refusals into errors with its text", async () => {
    const { platform } = linux({ "plugin:window|start_dragging": () => Promise.reject("aucun bouton de la souris n’est enfoncé") });
    const failure = await platform.window.startDragging().catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe("aucun bouton de la souris n’est enfoncé");
  });
});

describe("shell", () => {
  it("opens web, mail and phone addresses only, and designated files through the native side", async () => {
    const { shell, platform } = linux({ "plugin:opener|open_url": null, open_chosen_path: null });
    for (const url of ["mailto:lea@exemple.fr", "HTTPS://cloud.exemple.fr/x", "tel:+33100000000"]) await platform.shell.openExternal(url);
    for (const url of ["file:///etc/passwd", "javascript:alert(1)", "ftp://exemple.fr", "//exemple.fr"]) {
      await expect(platform.shell.openExternal(url), url).rejects.toThrow(`Lien refusé, protocole non autorisé : ${url}`);
    }
    await platform.shell.openPath("/home/u/a.pdf");
    await platform.shell.revealInFileManager("/home/u/b.pdf");
    expect(shell.calls).toEqual([
      { cmd: "plugin:opener|open_url", args: { url: "mailto:lea@exemple.fr" } },
      { cmd: "plugin:opener|open_url", args: { url: "HTTPS://cloud.exemple.fr/x" } },
      { cmd: "plugin:opener|open_url", args: { url: "tel:+33100000000" } },
      { cmd: "open_chosen_path", args: { path: "/home/u/a.pdf" } },
      { cmd: "open_chosen_path", args: { path: "/home/u/b.pdf" } },
    ]);
  });

  it("answers the downloads folder, or null when the shell cannot say", async () => {
    const found = linux({ "plugin:path|resolve_directory": "/home/u/Téléchargements" });
    expect(await found.platform.shell.downloadsDir()).toBe("/home/u/Téléchargements");
    expect(found.shell.calls[0]!.args).toEqual({ directory: "download" });
    shell!.remove();
    expect(await linux({}).platform.shell.downloadsDir()).toBeNull();
  });
});

describe("start with the session and global shortcuts", () => {
  it("go to the shell only when available", async () => {
    const on = linux({ "plugin:autostart|is_enabled": true, "plugin:autostart|enable": null, "plugin:autostart|disable": null });
    expect(await on.platform.autostart.isEnabled()).toBe(true);
    await on.platform.autostart.enable();
    await on.platform.autostart.disable();
    expect(on.shell.commands()).toEqual(["autostart|is_enabled", "autostart|enable", "autostart|disable"]);
    shell!.remove();

    const off = linux({}, { tray: false, autostart: false });
    expect(await off.platform.autostart.isEnabled()).toBe(false);
    await expect(off.platform.autostart.enable()).rejects.toThrow("Le démarrage automatique n'est pas disponible sur ce système.");
    expect(off.shell.calls).toEqual([]);
  });

  it("ask the shell for a global shortcut and report its refusal without throwing", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { shell, platform } = linux({ "plugin:global-shortcut|register": () => Promise.reject("refusé"), "plugin:global-shortcut|unregister": null });
    const unregister = platform.shortcuts.register("Ctrl+Shift+N", () => undefined);
    unregister();
    await settle();
    expect(shell.calls).toEqual([
      { cmd: "plugin:global-shortcut|register", args: { shortcuts: ["Ctrl+Shift+N"] } },
      { cmd: "plugin:global-shortcut|unregister", args: { shortcuts: ["Ctrl+Shift+N"] } },
    ]);
    expect(warn).toHaveBeenCalledTimes(1);
    warn.mockRestore();
  });
});

describe("updates", () => {
  const found = { rid: 4, currentVersion: "1.6.3", version: "1.7.0", date: null, body: "Corrections", rawJson: {} };

  it("install only what a check found, report progress and relaunch", async () => {
    let answer: unknown = found;
    const fake = linux({
      "plugin:updater|check": () => answer,
      "plugin:updater|download_and_install": ({ args }: { args: Record<string, unknown> }) => {
        const id = args.onEvent;
        fake.shell.emit("updater://download", { id, event: "Started", data: { contentLength: 300 } });
        fake.shell.emit("updater://download", { id, event: "Progress", data: { chunkLength: 100 } });
        fake.shell.emit("updater://download", { id: 999, event: "Progress", data: { chunkLength: 7 } });
        fake.shell.emit("updater://download", { id, event: "Progress", data: { chunkLength: 200 } });
        fake.shell.emit("updater://download", { id, event: "Finished" });
        return null;
      },
      "plugin:process|restart": null,
      "plugin:resources|close": null,
    });
    const { updates } = fake.platform;
    expect(updates.available).toBe(true);
    expect(await updates.install()).toEqual({ ok: false, message: "Aucune mise à jour n’a été trouvée. Cherchez-en une d’abord." });
    expect(await updates.check()).toEqual({ kind: "available", version: "1.7.0", notes: "Corrections" });
    const progress: Array<[number, number | null]> = [];
    expect(await updates.install((received, total) => progress.push([received, total]))).toEqual({ ok: true });
    expect(progress).toEqual([[0, 300], [100, 300], [300, 300], [300, 300]]);
    expect(fake.shell.commands().slice(-2)).toEqual(["updater|download_and_install", "process|restart"]);

    // A check that finds nothing forgets the update kept before.
    answer = null;
    expect(await updates.check()).toEqual({ kind: "up_to_date" });
    expect(fake.shell.calls.at(-1)).toEqual({ cmd: "plugin:resources|close", args: { rid: 4 } });
    expect((await updates.install()).ok).toBe(false);
  });

  it("are offered only by a build that carries an endpoint and its key", async () => {
    expect(
      [
        { endpoint: "https://mises-a-jour.norvelsuite.fr/latest.json", pubkey: "cHVia2V5" },
        { endpoint: "", pubkey: "cHVia2V5" },
        { endpoint: "https://mises-a-jour.norvelsuite.fr/latest.json", pubkey: "  " },
        undefined,
      ].map(carriesUpdates),
    ).toEqual([true, false, false, false]);
    const none = createNativeUpdates(false);
    expect(none.available).toBe(false);
    expect(await none.check()).toEqual({ kind: "unsupported", message: PACKAGED_BUILD_TEXT });
    expect(await none.install()).toEqual({ ok: false, message: PACKAGED_BUILD_TEXT });
  });

  it("leave a copy the user may not replace to the package manager, without asking the endpoint", async () => {
    const fake = linux({ "plugin:updater|installable": { installable: false }, "plugin:updater|check": found });
    const { updates } = fake.platform;
    expect(await updates.check()).toEqual({ kind: "unsupported", message: MANAGED_COPY_TEXT });
    expect(await updates.install()).toEqual({ ok: false, message: MANAGED_COPY_TEXT });
    expect(fake.shell.commands().filter((c) => c.startsWith("updater|"))).toEqual(["updater|installable"]);
  });

  it("answer failures as readable French sentences", async () => {
    const fake = linux({
      "plugin:updater|check": () => Promise.reject("Le serveur de mise à jour est injoignable (network error: Could not resolve host)"),
    });
    expect(await fake.platform.updates.check()).toEqual({ kind: "error", message: "Le serveur de mise à jour ne répond pas. Réessayez plus tard." });
    const signature =
      "La signature de la mise à jour ne correspond pas. Rien n’a été installé : prévenez votre administrateur avant de réessayer.";
    const unreachable = "Le serveur de mise à jour ne répond pas. Réessayez plus tard.";
    const cases: Array<[unknown, string]> = [
      [new Error("Signature invalid after network retry"), signature],
      ["La signature de la mise à jour est illisible.", signature],
      ["Connection refused", unreachable],
      ["DNS lookup failed", unreachable],
      ["operation timed out", unreachable],
      ["Timedout", unreachable],
      ["time out", unreachable],
      ["curl: (7) failed", unreachable],
      ["La mise à jour n’a pas pu être installée : disque plein", "La mise à jour n’a pas pu être installée : disque plein"],
      [42, "42"],
    ];
    for (const [reason, expected] of cases) expect(readableUpdateMessage(reason), String(reason)).toBe(expected);
  });
});

describe("file dialogs", () => {
  it("ask the native picker with the extensions it can filter by, and read its answer as a list", async () => {
    let answer: unknown = ["/home/u/a.pdf", 3, "/home/u/b.docx"];
    const { shell, platform } = linux({ choisir_fichiers: () => answer, "plugin:dialog|save": "/home/u/rapport.pdf" });
    expect(await platform.dialogs.openFiles({ multiple: true, accept: [".pdf", "  docx ", "image/png", ""] })).toEqual([
      "/home/u/a.pdf",
      "/home/u/b.docx",
    ]);
    answer = "/home/u/seul.txt";
    expect(await platform.dialogs.openFiles({ accept: ["", "image/*"] })).toEqual(["/home/u/seul.txt"]);
    answer = null;
    expect(await platform.dialogs.openFiles()).toEqual([]);
    expect(await platform.dialogs.saveFile({ defaultName: "rapport.pdf" })).toBe("/home/u/rapport.pdf");
    expect(shell.calls.map((c) => c.args)).toEqual([
      { multiple: true, extensions: ["pdf", "docx"] },
      { multiple: false, extensions: [] },
      { multiple: false, extensions: [] },
      { options: { defaultPath: "rapport.pdf" } },
    ]);
  });
});

describe("shell access", () => {
  it("shares one load between concurrent uses and forgets a failed one", async () => {
    let attempts = 0;
    const load = loadOnce(async () => {
      attempts++;
      if (attempts === 1) throw new Error("réseau");
      return attempts;
    });
    await expect(Promise.all([load(), load()])).rejects.toThrow("réseau");
    expect(await Promise.all([load(), load()])).toEqual([2, 2]);
    expect(attempts).toBe(2);
  });

  it("delivers an event's payload until stopped, and nothing outside the shell", async () => {
    const seen: unknown[] = [];
    expect(() => listenNative("norvel://tray-action", (p) => seen.push(p))()).not.toThrow();
    const { shell } = linux({});
    const stop = listenNative("norvel://tray-action", (p) => seen.push(p));
    await settle();
    shell.emit("norvel://tray-action", "new_mail");
    shell.emit("norvel://close-requested", null);
    stop();
    shell.emit("norvel://tray-action", "search");
    expect(seen).toEqual(["new_mail"]);
  });
});
