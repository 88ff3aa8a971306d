// Blobs made from bytes the page still holds (a file's chunk read through the channel). Handed to
// the shell's fetch as a body, their bytes go as they are: reading a Blob back costs a round trip
// of every byte through the web view's network process.
const held = new WeakMap<Blob, Uint8Array<ArrayBuffer>>();

/**
 * A Blob of these bytes that remembers them. The bytes must not change afterwards: the Blob and
 * the bytes sent in its place would differ.
 */
export function blobHolding(bytes: Uint8Array<ArrayBuffer>): Blob {
  const blob = new Blob([bytes]);
  held.set(blob, bytes);
  return blob;
}

/** The bytes a Blob of `blobHolding` was made from; undefined for any other Blob. */
export function heldBytes(blob: Blob): Uint8Array<ArrayBuffer> | undefined {
  return held.get(blob);
}
