// Which platform the page runs on, decided once at boot: inside the shell, `platform_info`
// says; outside it, the platform is the browser.
import { createAndroidPlatform, createLinuxPlatform, createMacosPlatform, createWindowsPlatform } from "./profiles";
import { invokeNative, isNativeRuntime, withFacility } from "./native/runtime";
import type { NativeEnvironment, NativePlatformInfoPayload, NativeProbe, NativeSystemReport, Platform, PlatformId } from "./ports";
import { createWebPlatform } from "./web";

const UNKNOWN_VERSION = "inconnue";

function text(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

/** The snake_case answer of `platform_info` as a report; a malformed answer is a failure. */
export function readPlatformInfo(answer: unknown): NativeSystemReport {
  const payload = (typeof answer === "object" && answer !== null ? answer : {}) as Partial<Record<keyof NativePlatformInfoPayload, unknown>>;
  const os = text(payload.os);
  if (os === undefined) throw new Error("Réponse inattendue du programme pour les informations du système.");
  const osVersion = text(payload.os_version);
  const unwritableSettingsFolder = text(payload.unwritable_settings_folder);
  return {
    os,
    ...(osVersion !== undefined ? { osVersion } : {}),
    appVersion: text(payload.app_version) ?? UNKNOWN_VERSION,
    supportsTray: payload.supports_tray === true,
    supportsAutostart: payload.supports_autostart === true,
    ...(unwritableSettingsFolder !== undefined ? { unwritableSettingsFolder } : {}),
  };
}

// A shell too old to have `platform_info`: its operating-system facility still names the system,
// and nothing more is promised.
async function readFromOsFacility(): Promise<NativeSystemReport> {
  return withFacility("os", async (os) => {
    const [name, version] = await Promise.all([os.platform(), os.version()]);
    return { os: name, osVersion: version, appVersion: UNKNOWN_VERSION, supportsTray: false, supportsAutostart: false };
  });
}

export const nativeProbe: NativeProbe = {
  isAvailable: isNativeRuntime,
  async read() {
    let answer: unknown;
    try {
      answer = await invokeNative("platform_info");
    } catch {
      return readFromOsFacility();
    }
    return readPlatformInfo(answer);
  },
};

/** The system named by the shell's report. Android is named on its own, never taken for Linux. */
export function identifyPlatform(os: string): PlatformId {
  switch (os.trim().toLowerCase()) {
    case "windows":
    case "win32":
      return "windows";
    case "macos":
    case "darwin":
      return "macos";
    case "android":
      return "android";
    case "linux":
    case "freebsd":
    case "openbsd":
    case "netbsd":
    case "dragonfly":
      return "linux";
    default:
      return "web";
  }
}

const desktop = {
  windows: createWindowsPlatform,
  macos: createMacosPlatform,
  linux: createLinuxPlatform,
  android: createAndroidPlatform,
} as const;

export async function resolvePlatform(probe: NativeProbe = nativeProbe): Promise<Platform> {
  if (!probe.isAvailable()) return createWebPlatform();
  let report: NativeSystemReport;
  try {
    report = await probe.read();
  } catch {
    // A shell that says nothing gets the profile that promises nothing.
    return createWebPlatform();
  }
  const env: NativeEnvironment = {
    ...(report.osVersion !== undefined ? { osVersion: report.osVersion } : {}),
    appVersion: report.appVersion,
    supportsTray: report.supportsTray,
    supportsAutostart: report.supportsAutostart,
    ...(report.unwritableSettingsFolder !== undefined ? { unwritableSettingsFolder: report.unwritableSettingsFolder } : {}),
  };
  const id = identifyPlatform(report.os);
  return id === "web" ? createWebPlatform({ appVersion: report.appVersion }) : desktop[id](env);
}
