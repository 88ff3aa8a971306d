// Local files known by their path: described through the native side and read chunk by chunk,
// so a file of many gigabytes is never loaded whole. Outside the shell everything here is a
// no-op; the browser's own File objects meet the same DroppedFile contract.
import { blobHolding } from "@norvel/shell/held-bytes";

import { rejectionText, shellBridge, type DragDropEvent, type ShellBridge } from "./shell-bridge";

export interface DroppedFile {
  readonly name: string;
  readonly size: number;
  readonly type?: string;
  /** Milliseconds since 1970. */
  readonly lastModified?: number;
  /** The bytes from `start` up to, not including, `end`. */
  slice(start?: number, end?: number): Blob | Promise<Blob>;
}

export interface FileDropHandlers {
  onEnter?: () => void;
  onLeave?: () => void;
  onDrop: (files: DroppedFile[]) => void;
  onError?: (message: string) => void;
}

export interface StatedPath {
  name: string;
  path: string;
  size: number;
}

interface UploadFileInfo {
  name: string;
  size: number;
  modifiedAt: number | null;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

function readUploadFileInfo(answer: unknown): UploadFileInfo {
  if (!isRecord(answer) || typeof answer.name !== "string" || typeof answer.size !== "number") {
    throw new Error("Réponse inattendue du programme pour la description du fichier.");
  }
  const modified = answer.modified_at;
  return { name: answer.name, size: answer.size, modifiedAt: typeof modified === "number" ? modified : null };
}

/**
 * The bytes that `read_file_chunk` answered, as the Blob an upload reads. It keeps the bytes it
 * was made from: the shell's fetch sends them without reading it back.
 */
export function blobOfChunk(answer: unknown): Blob {
  if (answer instanceof ArrayBuffer) return blobHolding(new Uint8Array(answer));
  if (ArrayBuffer.isView(answer)) {
    const view = new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength);
    return blobHolding(view.slice());
  }
  throw new Error("Réponse inattendue du programme pour la lecture du fichier.");
}

function nativeFile(bridge: ShellBridge, path: string, info: UploadFileInfo): DroppedFile {
  const { size } = info;
  return {
    name: info.name,
    size,
    ...(info.modifiedAt !== null ? { lastModified: info.modifiedAt } : {}),
    slice(start = 0, end = size) {
      const from = Math.max(0, Math.floor(start));
      const length = Math.max(0, Math.min(end, size) - from);
      if (length === 0) return new Blob([]);
      return bridge.invoke("read_file_chunk", { path, offset: from, length }).then(blobOfChunk);
    },
  };
}

async function describeEach(
  bridge: ShellBridge,
  paths: readonly string[],
  onFailure: (message: string) => void,
): Promise<Array<{ path: string; info: UploadFileInfo }>> {
  const described: Array<{ path: string; info: UploadFileInfo }> = [];
  // One after the other: the native side answers in any order otherwise.
  for (const path of paths) {
    try {
      described.push({ path, info: readUploadFileInfo(await bridge.invoke("file_info_for_upload", { path })) });
    } catch (reason) {
      onFailure(rejectionText(reason));
    }
  }
  return described;
}

export async function describeFilesForUpload(
  paths: readonly string[],
  onError?: (message: string) => void,
): Promise<DroppedFile[]> {
  const bridge = await shellBridge();
  if (!bridge) return [];
  const described = await describeEach(bridge, paths, (message) => onError?.(message));
  return described.map(({ path, info }) => nativeFile(bridge, path, info));
}

/** Name and size of each path that can be described; the others are dropped silently. */
export async function statFilePaths(paths: readonly string[]): Promise<StatedPath[]> {
  const bridge = await shellBridge();
  if (!bridge) return [];
  const described = await describeEach(bridge, paths, () => {});
  return described.map(({ path, info }) => ({ name: info.name, path, size: info.size }));
}

export async function listenToFileDrops(handlers: FileDropHandlers): Promise<() => void> {
  const bridge = await shellBridge();
  if (!bridge) return () => {};
  // The native side has registered the dropped paths before the page hears of the drop.
  const onEvent = async (event: DragDropEvent) => {
    if (event.type === "enter" || event.type === "over") return handlers.onEnter?.();
    handlers.onLeave?.();
    if (event.type !== "drop") return;
    const files = await describeFilesForUpload(event.paths, handlers.onError);
    if (files.length > 0) handlers.onDrop(files);
  };
  try {
    return await bridge.onDragDrop((event) => void onEvent(event));
  } catch {
    return () => {};
  }
}
