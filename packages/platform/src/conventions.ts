// Each system's conventions as plain data, and the limits the shell puts on them. Modules read
// these instead of testing the operating system.
import type { NativeEnvironment, PlatformConventions, PlatformId } from "./ports";

export const PLATFORM_IDS: readonly PlatformId[] = ["windows", "macos", "linux", "android", "web"];

const desktopRow = {
  primaryModifier: "Ctrl",
  windowControls: "right",
  closeQuitsApp: true,
  menuBar: "in_window",
  dialogButtonOrder: "confirm_last",
  supportsTray: true,
  supportsAutostart: true,
  supportsGlobalShortcuts: true,
  supportsNativeNotifications: true,
} as const satisfies PlatformConventions;

const phoneOrBrowserRow = {
  ...desktopRow,
  windowControls: "none",
  supportsTray: false,
  supportsAutostart: false,
  supportsGlobalShortcuts: false,
} as const satisfies PlatformConventions;

function browserOffersNotifications(): boolean {
  return typeof globalThis.Notification === "function";
}

export const conventionsByPlatform: Readonly<Record<PlatformId, PlatformConventions>> = {
  windows: desktopRow,
  macos: { ...desktopRow, primaryModifier: "Cmd", windowControls: "left", closeQuitsApp: false, menuBar: "system", supportsTray: false },
  // A tray exists where the desktop runs a StatusNotifierItem host; the shell says whether it
  // does (withNativeLimits), and closes the program instead of hiding it when not.
  linux: desktopRow,
  android: phoneOrBrowserRow,
  // Ctrl even on a Mac: knowing otherwise would mean reading the user-agent text.
  web: { ...phoneOrBrowserRow, supportsNativeNotifications: browserOffersNotifications() },
};

/** Used when a desktop platform is built without asking the shell. */
export const unknownNativeEnvironment: NativeEnvironment = {
  appVersion: "inconnue",
  supportsTray: true,
  supportsAutostart: true,
};

/** A platform never promises more than both the system's conventions and the shell allow. */
export function withNativeLimits(conventions: PlatformConventions, env: NativeEnvironment): PlatformConventions {
  return {
    ...conventions,
    supportsTray: conventions.supportsTray && env.supportsTray,
    supportsAutostart: conventions.supportsAutostart && env.supportsAutostart,
  };
}
