// The plain browser: it promises nothing a web page cannot do, and never reads the user-agent
// text to guess the machine under it.
import { conventionsByPlatform } from "../conventions";
import { checkExternalUrl } from "../external-url";
import type { NotificationService, Platform, SecureStorage, WindowService } from "../ports";

interface BadgeNavigator {
  setAppBadge?: (count?: number) => Promise<void>;
  clearAppBadge?: () => Promise<void>;
}

function browserNotification(): typeof Notification | null {
  return typeof globalThis.Notification === "function" ? globalThis.Notification : null;
}

function createWebNotifications(): NotificationService {
  const isGranted = () => browserNotification()?.permission === "granted";
  return {
    isPermissionGranted: async () => isGranted(),
    async requestPermission() {
      const api = browserNotification();
      if (!api) return false;
      if (isGranted()) return true;
      return (await api.requestPermission()) === "granted";
    },
    async notify({ title, body, silent }) {
      const api = browserNotification();
      if (!api || !isGranted()) return;
      const shown = new api(title, { body, silent });
      shown.onclick = () => globalThis.focus?.();
    },
    async setBadgeCount(count) {
      const nav = globalThis.navigator as (Navigator & BadgeNavigator) | undefined;
      if (!nav?.setAppBadge || !nav.clearAppBadge) return;
      if (count > 0) await nav.setAppBadge(Math.trunc(count));
      else await nav.clearAppBadge();
    },
  };
}

/** Lives as long as the tab: nothing is written to the browser's storage or cookies. */
function createMemoryStorage(): SecureStorage {
  const values = new Map<string, string>();
  return {
    backend: "mémoire de session",
    encrypted: false,
    get: async (key) => values.get(key) ?? null,
    set: async (key, value) => {
      values.set(key, value);
    },
    remove: async (key) => {
      values.delete(key);
    },
  };
}

const nothing = async () => undefined;

function createWebWindow(): WindowService {
  return {
    minimize: nothing,
    toggleMaximize: nothing,
    hide: nothing,
    show: nothing,
    startDragging: nothing,
    close: async () => globalThis.close?.(),
    isMaximized: async () => false,
    setTitle: async (title) => {
      if (typeof document !== "undefined") document.title = title;
    },
    onMaximizeChange: () => () => undefined,
  };
}

const refuse = (message: string) => async (): Promise<never> => {
  throw new Error(message);
};

export interface WebPlatformOptions {
  appVersion?: string;
}

export function createWebPlatform(options: WebPlatformOptions = {}): Platform {
  return {
    info: { id: "web", label: "Navigateur", appVersion: options.appVersion ?? "inconnue", native: false },
    conventions: conventionsByPlatform.web,
    notifications: createWebNotifications(),
    secureStorage: createMemoryStorage(),
    window: createWebWindow(),
    shell: {
      async openExternal(url) {
        checkExternalUrl(url);
        globalThis.open?.(url, "_blank", "noopener,noreferrer");
      },
      openPath: refuse("Le navigateur ne peut pas ouvrir un fichier du disque."),
      revealInFileManager: refuse("Le navigateur ne peut pas ouvrir l'explorateur de fichiers."),
      downloadsDir: async () => null,
    },
    tray: { available: false, setTooltip: nothing, setUnreadCount: nothing },
    autostart: {
      available: false,
      isEnabled: async () => false,
      enable: refuse("Le démarrage automatique demande l'application de bureau."),
      disable: refuse("Le démarrage automatique demande l'application de bureau."),
    },
    shortcuts: {
      available: false,
      register() {
        throw new Error("Les raccourcis globaux demandent l'application de bureau.");
      },
    },
    updates: {
      available: false,
      check: async () => ({ kind: "unsupported" }),
      install: async () => ({ ok: false, message: "Rechargez la page : elle est toujours à jour." }),
    },
    dialogs: { available: false, openFiles: async () => [], saveFile: async () => null },
  };
}
