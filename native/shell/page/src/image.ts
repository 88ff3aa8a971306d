// RGBA images held by the shell (icons handed to native parts).
import { toBase64 } from "./bytes";
import { invoke } from "./core";
import { Resource, close } from "./resources";

// An image the page lets go of without closing it is closed once its handle is collected, so
// the shell does not keep its pixels for the rest of the run.
const unclosed = new FinalizationRegistry<number>((rid) => {
  close(rid).catch(() => undefined);
});

export interface ImageSize {
  width: number;
  height: number;
}

export class Image extends Resource {
  constructor(rid: number) {
    super(rid);
    unclosed.register(this, rid, this);
  }

  override close(): Promise<void> {
    unclosed.unregister(this);
    return super.close();
  }

  static async new(rgba: Uint8Array, width: number, height: number): Promise<Image> {
    return new Image(await invoke<number>("plugin:image|new", { rgba: toBase64(rgba), width, height }));
  }

  /** Decodes PNG, JPEG, ICO... */
  static async fromBytes(bytes: Uint8Array | ArrayBuffer): Promise<Image> {
    const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    return new Image(await invoke<number>("plugin:image|from_bytes", { bytes: toBase64(data) }));
  }

  async rgba(): Promise<Uint8Array> {
    return new Uint8Array(await invoke<ArrayBuffer>("plugin:image|rgba", { rid: this.rid }));
  }

  size(): Promise<ImageSize> {
    return invoke<ImageSize>("plugin:image|size", { rid: this.rid });
  }
}
