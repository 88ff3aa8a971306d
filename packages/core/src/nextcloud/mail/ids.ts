// Identifiers of folders, messages and conversations. The folder part is the encoded raw path,
// which never holds ":", so the first ":" of an id always ends it.

export interface MessageRef {
  readonly folderPath: string;
  readonly uid: number;
}

export interface ThreadRef {
  readonly folderPath: string;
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

export function messageIdOf(folderPath: string, uid: number): string {
  return `${folderIdOf(folderPath)}:${uid}`;
}

export function parseMessageId(id: string): MessageRef | null {
  const colon = id.indexOf(":");
  if (colon <= 0) return null;
  const rest = id.slice(colon + 1);
  if (!UID_TEXT.test(rest)) return null;
  // UIDs are unsigned 32-bit on the wire: a larger one could only be refused there, less clearly.
  const uid = Number(rest);
  if (uid < 1 || uid > MAX_UID) return null;
  const folderPath = decoded(id.slice(0, colon));
  return folderPath === null ? null : { folderPath, uid };
}

export function threadIdOf(folderPath: string, key: string): string {
  return `${folderIdOf(folderPath)}:t:${encodeURIComponent(key)}`;
}

export function parseThreadId(id: string): ThreadRef | null {
  const colon = id.indexOf(":");
  if (colon <= 0 || !id.startsWith("t:", colon + 1)) return null;
  const folderPath = decoded(id.slice(0, colon));
  const key = decoded(id.slice(colon + 3));
  return folderPath === null || key === null ? null : { folderPath, key };
}
