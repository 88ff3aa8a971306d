// Identifiers of folders, messages and conversations. The folder part is the encoded raw path,
// which never holds ":", so the first ":" of an id always ends it.

// A UID names a message only under the folder's UIDVALIDITY it was listed under: message and
// conversation ids carry it, and every command acting on them hands it back (0: none was
// announced, and nothing can be acted on).
export interface MessageRef {
  readonly folderPath: string;
  readonly validity: number;
  readonly uid: number;
}

export interface ThreadRef {
  readonly folderPath: string;
  readonly validity: number;
  readonly key: string;
}

const UID_TEXT = /^[0-9]{1,10}$/;
const MAX_UID = 0xffff_ffff;

function decoded(text: string): string | null {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

export function folderIdOf(path: string): string {
  return encodeURIComponent(path);
}

/** Null when the id does not decode. */
export function folderPathOf(folderId: string): string | null {
  return decoded(folderId);
}

function u32(text: string | undefined): number | null {
  if (text === undefined || !UID_TEXT.test(text)) return null;
  const n = Number(text);
  return n > MAX_UID ? null : n;
}

export function messageIdOf(folderPath: string, uid: number, validity: number): string {
  return `${folderIdOf(folderPath)}:${uid}:${validity}`;
}

export function parseMessageId(id: string): MessageRef | null {
  const colon = id.indexOf(":");
  if (colon <= 0) return null;
  const [uidText, validityText, ...rest] = id.slice(colon + 1).split(":");
  // UIDs are unsigned 32-bit on the wire: a larger one could only be refused there, less clearly.
  const uid = u32(uidText);
  const validity = u32(validityText);
  if (rest.length > 0 || uid === null || uid < 1 || validity === null) return null;
  const folderPath = decoded(id.slice(0, colon));
  return folderPath === null ? null : { folderPath, validity, uid };
}

export function threadIdOf(folderPath: string, key: string, validity: number): string {
  return `${folderIdOf(folderPath)}:t:${validity}:${encodeURIComponent(key)}`;
}

export function parseThreadId(id: string): ThreadRef | null {
  const colon = id.indexOf(":");
  if (colon <= 0 || !id.startsWith("t:", colon + 1)) return null;
  const rest = id.slice(colon + 3);
  const sep = rest.indexOf(":");
  const validity = sep < 0 ? null : u32(rest.slice(0, sep));
  const folderPath = decoded(id.slice(0, colon));
  const key = sep < 0 ? null : decoded(rest.slice(sep + 1));
  return folderPath === null || key === null || validity === null ? null : { folderPath, validity, key };
}
