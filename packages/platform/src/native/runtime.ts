// Access to the shell's page-side modules. None is imported statically: each is loaded on
// first use and kept, so the page also runs in a plain browser, where nothing is loaded.
import type { Unsubscribe } from "../ports";

const loaders = {
  core: () => import("@norvel/shell/core"),
  event: () => import("@norvel/shell/event"),
  window: () => import("@norvel/shell/window"),
  path: () => import("@norvel/shell/path"),
  notification: () => import("@norvel/shell/notification"),
  store: () => import("@norvel/shell/store"),
  dialog: () => import("@norvel/shell/dialog"),
  opener: () => import("@norvel/shell/opener"),
  autostart: () => import("@norvel/shell/autostart"),
  globalShortcut: () => import("@norvel/shell/global-shortcut"),
  os: () => import("@norvel/shell/os"),
  updater: () => import("@norvel/shell/updater"),
  process: () => import("@norvel/shell/process"),
};

export type FacilityKey = keyof typeof loaders;
export type Facility<K extends FacilityKey> = Awaited<ReturnType<(typeof loaders)[K]>>;

/**
 * Runs `load` once and keeps its pending or settled promise, so that concurrent first uses
 * share one load; a failed load is forgotten and the next call tries again.
 */
export function loadOnce<T>(load: () => Promise<T>): () => Promise<T> {
  let pending: Promise<T> | null = null;
  return () => {
    pending ??= load().catch((reason: unknown) => {
      pending = null;
      throw reason;
    });
    return pending;
  };
}

const facilities = new Map<FacilityKey, () => Promise<unknown>>();

export function loadFacility<K extends FacilityKey>(key: K): Promise<Facility<K>> {
  let load = facilities.get(key);
  if (!load) {
    load = loadOnce<unknown>(loaders[key]);
    facilities.set(key, load);
  }
  return load() as Promise<Facility<K>>;
}

// Set by the shell at document start in its top frame; read here so that deciding whether the
// shell is present loads nothing.
const SHELL_MARKER = "__NORVEL_SHELL__";

/** True only inside the shell; the user-agent text is never read. */
export function isNativeRuntime(): boolean {
  return (globalThis as Record<string, unknown>)[SHELL_MARKER] === true;
}

/** The shell rejects with its error text; callers of the platform ports get an Error. */
export function asError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  if (typeof reason === "string" && reason !== "") return new Error(reason);
  return new Error(String(reason ?? "Erreur inconnue."));
}

/** Calls a facility's function, failures turned into errors. */
export async function withFacility<K extends FacilityKey, T>(key: K, call: (facility: Facility<K>) => Promise<T> | T): Promise<T> {
  try {
    return await call(await loadFacility(key));
  } catch (reason) {
    throw asError(reason);
  }
}

/** Invokes one of the program's own commands and answers its result. */
export function invokeNative<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  return withFacility("core", (core) => core.invoke<T>(command, args));
}

/**
 * Turns a subscription that settles later into a stop function available at once: stopping
 * before the subscription is in place drops it as soon as it arrives. A failed subscription
 * leaves nothing to stop.
 */
export function stopAtOnce(subscribe: () => Promise<Unsubscribe>): Unsubscribe {
  let stopped = false;
  let stop: Unsubscribe | null = null;
  subscribe().then(
    (unsubscribe) => {
      if (stopped) unsubscribe();
      else stop = unsubscribe;
    },
    () => undefined,
  );
  return () => {
    if (stopped) return;
    stopped = true;
    stop?.();
  };
}

/** Subscribes to a native event; the handler receives its payload. Outside the shell, nothing. */
export function listenNative<T = unknown>(event: string, handler: (payload: T) => void): Unsubscribe {
  if (!isNativeRuntime()) return () => undefined;
  return stopAtOnce(async () => {
    const { listen } = await loadFacility("event");
    return listen<T>(event, (e) => handler(e.payload));
  });
}
