// Native objects the page holds by id (stores, images, found updates): closing one frees it.
import { invoke } from "./core";

export class Resource {
  constructor(readonly rid: number) {}

  /** Frees the native object; closing twice is harmless. */
  close(): Promise<void> {
    return close(this.rid);
  }
}

export function close(rid: number): Promise<void> {
  return invoke("plugin:resources|close", { rid });
}
