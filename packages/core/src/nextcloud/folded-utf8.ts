// Calendar and card lines are folded by octets (RFC 5545 §3.1, RFC 6350 §3.2): a writer that counts
// bytes may cut a line inside a UTF-8 sequence. Decoding first would turn each half into U+FFFD, so
// such a fold is taken out of the bytes before they are decoded; every other fold is left to the
// line readers.

const CR = 0x0d;
const LF = 0x0a;

/** How long a fold (line break and one blank) written at `at` is, as raw bytes or as XML references; 0 for none. */
function foldAt(bytes: Uint8Array, at: number): number {
  let i = at;
  const reference = (names: readonly string[]): boolean => {
    for (const name of names) {
      let matched = true;
      for (let k = 0; k < name.length; k += 1) {
        if (bytes[i + k] !== name.charCodeAt(k)) {
          matched = false;
          break;
        }
      }
      if (matched) {
        i += name.length;
        return true;
      }
    }
    return false;
  };
  const raw = (byte: number): boolean => {
    if (bytes[i] !== byte) return false;
    i += 1;
    return true;
  };
  // A multistatus carries the object's CR as a character reference (the server's XML writer escapes it).
  const cr = raw(CR) || reference(["&#13;", "&#xD;", "&#xd;"]);
  const lf = raw(LF) || reference(["&#10;", "&#xA;", "&#xa;"]);
  if (!cr && !lf) return 0;
  if (bytes[i] !== 0x20 && bytes[i] !== 0x09) return 0;
  return i + 1 - at;
}

function continuation(byte: number | undefined): boolean {
  return byte !== undefined && (byte & 0xc0) === 0x80;
}

/** The bytes with the folds that cut a UTF-8 sequence taken out; the same array when there are none. */
export function joinSplitCharacters(bytes: Uint8Array<ArrayBuffer>): Uint8Array<ArrayBuffer> {
  let out: Uint8Array<ArrayBuffer> | null = null;
  let written = 0;
  let copied = 0;
  let pending = 0;
  for (let i = 0; i < bytes.length; i += 1) {
    const byte = bytes[i]!;
    if (pending > 0 && !continuation(byte)) {
      const fold = foldAt(bytes, i);
      if (fold > 0 && continuation(bytes[i + fold])) {
        out ??= new Uint8Array(bytes.length);
        out.set(bytes.subarray(copied, i), written);
        written += i - copied;
        copied = i + fold;
        i += fold - 1;
        continue;
      }
      pending = 0;
    }
    if (continuation(byte)) pending = Math.max(0, pending - 1);
    else pending = byte >= 0xf0 ? 3 : byte >= 0xe0 ? 2 : byte >= 0xc0 ? 1 : 0;
  }
  if (!out) return bytes;
  out.set(bytes.subarray(copied), written);
  return out.subarray(0, written + bytes.length - copied);
}

const decoder = new TextDecoder("utf-8");

/** UTF-8 text of calendar or card bytes, a character cut by a fold joined again. */
export function decodeFoldedUtf8(bytes: Uint8Array<ArrayBuffer>): string {
  return decoder.decode(joinSplitCharacters(bytes));
}
