// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import {
  PLATFORM_IDS,
  conventionsByPlatform,
  createLinuxPlatform,
  resolvePlatform,
  unknownNativeEnvironment,
  withNativeLimits,
  type NativeProbe,
  type NativeSystemReport,
  type PlatformConventions,
} from "./index";
import { installFakeShell, type FakeShell } from "./test-support";

let shell: FakeShell | null = null;
afterEach(() => {
  shell?.remove();
  shell = null;
});

const linuxInfo = {
  os: "linux",
  os_version: "12",
  arch: "x86_64",
  app_version: "1.6.3",
  supports_tray: true,
  supports_autostart: true,
  unwritable_settings_folder: null,
};

describe("conventions", () => {
  it("declare every platform, in order, with the table's values", () => {
    expect(PLATFORM_IDS).toEqual(["windows", "macos", "linux", "android", "web"]);
    expect(Object.keys(conventionsByPlatform)).toEqual(PLATFORM_IDS);
    const column = (field: keyof PlatformConventions) => PLATFORM_IDS.map((id) => conventionsByPlatform[id][field]);
    const rows: Array<[keyof PlatformConventions, unknown[]]> = [
      ["primaryModifier", ["Ctrl", "Cmd", "Ctrl", "Ctrl", "Ctrl"]],
      ["windowControls", ["right", "left", "right", "none", "none"]],
      ["closeQuitsApp", [true, false, true, true, true]],
      ["menuBar", ["in_window", "system", "in_window", "in_window", "in_window"]],
      ["dialogButtonOrder", Array(5).fill("confirm_last")],
      // Linux has a tray wherever the desktop runs a StatusNotifierItem host (the shell says).
      ["supportsTray", [true, false, true, false, false]],
      ["supportsAutostart", [true, true, true, false, false]],
      ["supportsGlobalShortcuts", [true, true, true, false, false]],
      // jsdom has no Notification: the browser column is false here.
      ["supportsNativeNotifications", [true, true, true, true, false]],
    ];
    for (const [field, expected] of rows) expect(column(field), field).toEqual(expected);
  });

  it("never promise more than the shell declares", () => {
    const cases = [
      { id: "linux", tray: true, autostart: true, expected: [true, true] },
      { id: "linux", tray: false, autostart: true, expected: [false, true] },
      { id: "windows", tray: false, autostart: false, expected: [false, false] },
      { id: "macos", tray: true, autostart: true, expected: [false, true] },
      { id: "android", tray: true, autostart: true, expected: [false, false] },
    ] as const;
    for (const c of cases) {
      const base = conventionsByPlatform[c.id];
      const limited = withNativeLimits(base, { appVersion: "1", supportsTray: c.tray, supportsAutostart: c.autostart });
      expect([limited.supportsTray, limited.supportsAutostart], JSON.stringify(c)).toEqual(c.expected);
      expect({ ...limited, supportsTray: base.supportsTray, supportsAutostart: base.supportsAutostart }).toEqual(base);
    }
  });
});

describe("resolvePlatform", () => {
  const probe = (report: Partial<NativeSystemReport> | Error): NativeProbe => ({
    isAvailable: () => true,
    read: async () => {
      if (report instanceof Error) throw report;
      return { os: "linux", appVersion: "1.6.3", supportsTray: true, supportsAutostart: true, ...report };
    },
  });

  it("names the system from the report", async () => {
    const cases = [
      { os: "linux", id: "linux", label: "Linux" },
      { os: " Darwin ", id: "macos", label: "macOS" },
      { os: "win32", id: "windows", label: "Windows" },
      { os: "freebsd", id: "linux", label: "Linux" },
      { os: "android", id: "android", label: "Android" },
      { os: "haiku", id: "web", label: "Navigateur" },
    ];
    for (const c of cases) {
      const { info } = await resolvePlatform(probe({ os: c.os, osVersion: "12" }));
      expect([info.id, info.label, info.appVersion, info.native], c.os).toEqual([c.id, c.label, "1.6.3", c.id !== "web"]);
    }
  });

  it("takes the tray and the start with the session from the shell", async () => {
    const without = await resolvePlatform(probe({ supportsTray: false }));
    expect([without.conventions.supportsTray, without.tray.available]).toEqual([false, false]);
    const withTray = await resolvePlatform(probe({ supportsTray: true, supportsAutostart: false }));
    expect([withTray.conventions.supportsTray, withTray.tray.available, withTray.autostart.available]).toEqual([true, true, false]);
    const windows = await resolvePlatform(probe({ os: "windows", supportsTray: false }));
    expect(windows.tray.available).toBe(false);
  });

  it("gives the web platform outside the shell and when the shell says nothing", async () => {
    for (const p of [undefined, probe(new Error("muet"))]) {
      const web = await resolvePlatform(p);
      expect(web.info).toEqual({ id: "web", label: "Navigateur", appVersion: "inconnue", native: false });
      expect(web.conventions.windowControls).toBe("none");
      expect([web.tray.available, web.autostart.available, web.shortcuts.available, web.dialogs.available, web.updates.available]).toEqual([
        false, false, false, false, false,
      ]);
    }
  });

  it("inside the shell reads platform_info once, and falls back to the system facility", async () => {
    shell = installFakeShell({ platform_info: linuxInfo });
    const linux = await resolvePlatform();
    expect(linux.info).toEqual({ id: "linux", label: "Linux", osVersion: "12", appVersion: "1.6.3", native: true });
    expect(linux.conventions).toEqual(conventionsByPlatform.linux);
    expect(shell.commands()).toEqual(["platform_info"]);
    shell.remove();

    // An older shell without the command: the system is named, nothing more is promised.
    shell = installFakeShell({ "plugin:os|platform": "linux", "plugin:os|version": "12" });
    const older = await resolvePlatform();
    expect([older.info.id, older.info.appVersion, older.tray.available, older.autostart.available]).toEqual(["linux", "inconnue", false, false]);
    shell.remove();

    shell = installFakeShell({});
    expect((await resolvePlatform()).info.id).toBe("web");
  });

  it("names the settings folder the shell cannot write, and nothing when it can", async () => {
    const cases = [
      { folder: "/home/lea/.config/fr.norvelsuite.desktop", named: "/home/lea/.config/fr.norvelsuite.desktop" },
      { folder: null, named: undefined },
      { folder: 7, named: undefined },
    ];
    for (const c of cases) {
      shell = installFakeShell({ platform_info: { ...linuxInfo, unwritable_settings_folder: c.folder } });
      const { info } = await resolvePlatform();
      expect(info.unwritableSettingsFolder, String(c.folder)).toBe(c.named);
      expect("unwritableSettingsFolder" in info, String(c.folder)).toBe(c.named !== undefined);
      shell.remove();
    }
    shell = null;
  });

  it("builds a desktop platform without asking the shell", () => {
    const linux = createLinuxPlatform();
    expect(linux.info.appVersion).toBe(unknownNativeEnvironment.appVersion);
    expect(linux.secureStorage.backend).toBe("Fichier du dossier de configuration (droits du compte)");
    expect(linux.secureStorage.encrypted).toBe(false);
  });
});
