// Tray, start with the session and global shortcuts: each available only as far as the
// conventions and the shell allow.
import type { AutostartService, GlobalShortcutService, TrayService } from "../ports";
import { unreadCount } from "../external-url";
import { invokeNative, withFacility, type Facility } from "./runtime";

export function createNativeTray(available: boolean): TrayService {
  return {
    available,
    // The native side composes the tooltip from the unread count; no command takes free text.
    setTooltip: async () => undefined,
    async setUnreadCount(count) {
      await invokeNative("set_unread_badge", { count: unreadCount(count) });
    },
  };
}

const AUTOSTART_UNAVAILABLE = "Le démarrage automatique n'est pas disponible sur ce système.";

export function createNativeAutostart(available: boolean): AutostartService {
  const guarded = (use: (facility: Facility<"autostart">) => Promise<void>) => async () => {
    if (!available) throw new Error(AUTOSTART_UNAVAILABLE);
    await withFacility("autostart", use);
  };
  return {
    available,
    isEnabled: async () => (available ? withFacility("autostart", (a) => a.isEnabled()) : false),
    enable: guarded((a) => a.enable()),
    disable: guarded((a) => a.disable()),
  };
}

const SHORTCUTS_UNAVAILABLE = "Les raccourcis globaux ne sont pas disponibles sur ce système.";

export function createNativeShortcuts(available: boolean): GlobalShortcutService {
  return {
    available,
    register(accelerator) {
      if (!available) throw new Error(SHORTCUTS_UNAVAILABLE);
      // NOTE: this shell registers no global shortcut and refuses the page's requests, so no
      // key press ever reaches a handler; the refusal is reported rather than thrown late.
      const report = (reason: unknown) => console.warn(`Raccourci global « ${accelerator} » refusé :`, reason);
      withFacility("globalShortcut", (g) => g.register(accelerator)).catch(report);
      return () => {
        withFacility("globalShortcut", (g) => g.unregister(accelerator)).catch(() => undefined);
      };
    },
  };
}
