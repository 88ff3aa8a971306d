// The desktop platform over the shell, written once for the four native systems.
import type { DesktopPlatformId, NativeEnvironment, Platform, PlatformConventions, Unsubscribe } from "../ports";
import { createNativeDialogs } from "./dialogs";
import { createNativeNotifications } from "./notifications";
import { invokeNative, isNativeRuntime, listenNative, loadFacility } from "./runtime";
import { createNativeSecureStorage, type NativeSecureStorageSetup } from "./secure-storage";
import { createNativeShell } from "./shell";
import { createNativeAutostart, createNativeShortcuts, createNativeTray } from "./system";
import { createNativeUpdates } from "./updates";
import { createNativeWindow } from "./window";

export interface DesktopPlatformSetup {
  id: DesktopPlatformId;
  label: string;
  conventions: PlatformConventions;
  secureStorage: NativeSecureStorageSetup;
  env: NativeEnvironment;
}

export function composeNativePlatform(setup: DesktopPlatformSetup): Platform {
  const { conventions, env } = setup;
  return {
    info: {
      id: setup.id,
      label: setup.label,
      ...(env.osVersion !== undefined ? { osVersion: env.osVersion } : {}),
      appVersion: env.appVersion,
      native: true,
      ...(env.unwritableSettingsFolder !== undefined ? { unwritableSettingsFolder: env.unwritableSettingsFolder } : {}),
    },
    conventions,
    notifications: createNativeNotifications(),
    secureStorage: createNativeSecureStorage(setup.secureStorage),
    window: createNativeWindow({ closeQuitsApp: conventions.closeQuitsApp }),
    shell: createNativeShell(),
    tray: createNativeTray(conventions.supportsTray),
    autostart: createNativeAutostart(conventions.supportsAutostart),
    shortcuts: createNativeShortcuts(conventions.supportsGlobalShortcuts),
    updates: createNativeUpdates(),
    dialogs: createNativeDialogs(),
  };
}

export const TRAY_ACTION_EVENT = "norvel://tray-action";
export const CLOSE_REQUESTED_EVENT = "norvel://close-requested";
export const QUIT_REQUESTED_EVENT = "norvel://quit-requested";

/** Asks the native side to show the window, which it keeps hidden until the page is ready. */
export async function notifyReadyToShow(): Promise<void> {
  await invokeNative("ready_to_show");
}

/**
 * Loads the page side of native events ahead of the first render, so that what the frame
 * subscribes to as it mounts listens at once: a tray action clicked as the window shows is not
 * lost. A failed load is retried by the first subscription.
 */
export async function prepareNativeEvents(): Promise<void> {
  if (!isNativeRuntime()) return;
  await loadFacility("event").catch(() => undefined);
}

/** The tray menu's quick actions ("new_mail", "new_task", "search"...). */
export function onTrayAction(handler: (action: string) => void): Unsubscribe {
  return listenNative<unknown>(TRAY_ACTION_EVENT, (payload) => {
    if (typeof payload === "string") handler(payload);
  });
}

/** The window was closed and hidden to the tray. */
export function onCloseRequested(handler: () => void): Unsubscribe {
  return listenNative(CLOSE_REQUESTED_EVENT, () => handler());
}

/**
 * The user asked to quit (the tray's « Quitter »). The native side waits a little for the page's
 * answer (`quitter`): at once, or once the user has said what becomes of what they typed.
 */
export function onQuitRequested(handler: () => void): Unsubscribe {
  return listenNative(QUIT_REQUESTED_EVENT, () => handler());
}

export { invokeNative, isNativeRuntime, listenNative } from "./runtime";
export { SECURE_STORAGE_FILE, type NativeSecureStorageSetup } from "./secure-storage";
export { filterExtensions } from "./dialogs";
export { MANAGED_COPY_TEXT, PACKAGED_BUILD_TEXT, readableUpdateMessage } from "./updates";
