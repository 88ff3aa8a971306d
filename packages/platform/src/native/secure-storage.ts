import type { SecureStorage } from "../ports";
import { loadOnce, withFacility } from "./runtime";

/** The key-value file and how the user is told where it lives. */
export interface NativeSecureStorageSetup {
  file: string;
  encrypted: boolean;
  backend: string;
}

export const SECURE_STORAGE_FILE = "norvel-secrets.json";

/** Preferences in the shell's key-value file. No screen keeps a secret here. */
export function createNativeSecureStorage(setup: NativeSecureStorageSetup): SecureStorage {
  const open = loadOnce(() => withFacility("store", (s) => s.Store.load(setup.file, { autoSave: 200 })));
  const withStore = async <T>(use: (store: Awaited<ReturnType<typeof open>>) => Promise<T>) =>
    withFacility("store", async () => use(await open()));
  return {
    backend: setup.backend,
    encrypted: setup.encrypted,
    get: (key) =>
      withStore(async (store) => {
        const value = await store.get<unknown>(key);
        // The file may have been edited by hand.
        return typeof value === "string" ? value : null;
      }),
    set: (key, value) =>
      withStore(async (store) => {
        await store.set(key, value);
        await store.save();
      }),
    remove: (key) =>
      withStore(async (store) => {
        await store.delete(key);
        await store.save();
      }),
  };
}
