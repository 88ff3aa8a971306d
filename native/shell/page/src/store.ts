// The shell's key-value store: a JSON file of the application's data folder, saved by the
// native side (automatically shortly after a change unless told otherwise).
import { invoke } from "./core";
import { Resource } from "./resources";

export interface StoreOptions {
  /** Values of a store whose file does not exist yet, and what `reset` goes back to. */
  defaults?: Record<string, unknown>;
  /** Save this many milliseconds after the last change (true: 100 ms); false: only on `save`. */
  autoSave?: boolean | number;
}

export class Store extends Resource {
  /** Opens the file (a relative name inside the data folder); one store per file. */
  static async load(path: string, options?: StoreOptions): Promise<Store> {
    return new Store(await invoke<number>("plugin:store|load", { path, options: options ?? {} }));
  }

  /** The store of a file already opened, if any. */
  static async get(path: string): Promise<Store | null> {
    const rid = await invoke<number | null>("plugin:store|get_store", { path });
    return rid === null ? null : new Store(rid);
  }

  private call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:store|${cmd}`, { rid: this.rid, ...args });
  }

  set(key: string, value: unknown): Promise<void> {
    return this.call("set", { key, value });
  }
  async get<T>(key: string): Promise<T | undefined> {
    const [value, exists] = await this.call<[unknown, boolean]>("get", { key });
    return exists ? (value as T) : undefined;
  }
  has(key: string): Promise<boolean> {
    return this.call("has", { key });
  }
  delete(key: string): Promise<boolean> {
    return this.call("delete", { key });
  }
  clear(): Promise<void> {
    return this.call("clear");
  }
  reset(): Promise<void> {
    return this.call("reset");
  }
  keys(): Promise<string[]> {
    return this.call("keys");
  }
  values<T = unknown>(): Promise<T[]> {
    return this.call("values");
  }
  entries<T = unknown>(): Promise<[string, T][]> {
    return this.call("entries");
  }
  length(): Promise<number> {
    return this.call("length");
  }
  reload(): Promise<void> {
    return this.call("reload");
  }
  save(): Promise<void> {
    return this.call("save");
  }
}

export const load = Store.load;
