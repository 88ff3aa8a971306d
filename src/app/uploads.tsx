// The application's upload queue: one file at a time in the order enqueued, whatever module is
// shown, with files dropped on the native window sent to the folder the cloud drive last named.
// The queue belongs to the account: a sign-out or another account empties it and cancels the file
// in flight, so that nothing more reaches the account left.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useQueryClient } from "@tanstack/react-query";
import type { Id } from "@norvel/types";
import type { CloudService } from "@norvel/core";
import { listenToFileDrops, type DroppedFile } from "../platform/file-drop";
import { queryKeys } from "./queries";
import { useServices } from "./services";

export type UploadStatus = "queued" | "uploading" | "done" | "error";

export interface UploadItem {
  readonly id: string;
  readonly name: string;
  readonly size: number;
  readonly transferred: number;
  readonly status: UploadStatus;
  readonly error?: string;
  readonly quotaExceeded?: boolean;
}

export interface Uploads {
  readonly items: readonly UploadItem[];
  readonly active: boolean;
  readonly hovering: boolean;
  enqueue(files: readonly (DroppedFile | File)[], parentId: Id | null): void;
  dismiss(id: string): void;
  /** Removes every item no longer in flight: sent, and refused (which the user has read). */
  clearFinished(): void;
  setDropTarget(parentId: Id | null): void;
}

const UploadsContext = createContext<Uploads | null>(null);

interface Pending {
  readonly id: string;
  readonly file: DroppedFile | File;
  readonly parentId: Id | null;
}

/** The queue of one cloud service; ended when that service is replaced or the frame goes. */
interface Queue {
  readonly cloud: CloudService;
  readonly pending: Pending[];
  readonly stop: AbortController;
  running: boolean;
}

export function UploadsProvider({ children }: { children?: ReactNode }) {
  const { cloud } = useServices();
  const client = useQueryClient();
  const [items, setItems] = useState<readonly UploadItem[]>([]);
  const [hovering, setHovering] = useState(false);
  const queue = useRef<Queue | null>(null);
  const dropTarget = useRef<Id | null>(null);

  const patch = useCallback((id: string, change: Partial<UploadItem>) => {
    setItems((current) => current.map((item) => (item.id === id ? { ...item, ...change } : item)));
  }, []);

  useEffect(() => {
    const own: Queue = { cloud, pending: [], stop: new AbortController(), running: false };
    queue.current = own;
    return () => {
      own.pending.length = 0;
      own.stop.abort();
      if (queue.current === own) queue.current = null;
      setItems([]);
    };
  }, [cloud]);

  const process = useCallback(
    async (own: Queue) => {
      if (own.running) return;
      own.running = true;
      const { signal } = own.stop;
      try {
        for (let next = own.pending.shift(); next && !signal.aborted; next = own.pending.shift()) {
          const { id, file, parentId } = next;
          patch(id, { status: "uploading" });
          try {
            const result = await own.cloud.upload({
              parentId,
              file: {
                name: file.name,
                size: file.size,
                ...(file.type ? { type: file.type } : {}),
                ...(file.lastModified !== undefined ? { lastModified: file.lastModified } : {}),
                slice: (start, end) => file.slice(start, end),
              },
              onProgress: (transferred) => {
                if (!signal.aborted) patch(id, { transferred });
              },
              signal,
            });
            if (signal.aborted) break;
            if (result.ok) patch(id, { status: "done", transferred: file.size });
            else
              patch(id, {
                status: "error",
                error: result.error.userMessage || result.error.message,
                quotaExceeded: result.error.code === "quota_exceeded",
              });
          } catch (reason) {
            if (signal.aborted) break;
            patch(id, { status: "error", error: reason instanceof Error ? reason.message : String(reason) });
          }
        }
      } finally {
        own.running = false;
      }
      if (!signal.aborted) await client.invalidateQueries({ queryKey: queryKeys.cloud.all });
    },
    [client, patch],
  );

  const enqueue = useCallback(
    (files: readonly (DroppedFile | File)[], parentId: Id | null) => {
      const own = queue.current;
      if (!own) return;
      const stamp = Date.now().toString(36);
      const added = files.map((file, index) => ({ id: `${stamp}-${index}-${file.name}`, file, parentId }));
      setItems((current) => [
        ...current,
        ...added.map(({ id, file }) => ({ id, name: file.name, size: file.size, transferred: 0, status: "queued" as const })),
      ]);
      own.pending.push(...added);
      void process(own);
    },
    [process],
  );

  useEffect(() => {
    let stop: (() => void) | null = null;
    let gone = false;
    void listenToFileDrops({
      onEnter: () => setHovering(true),
      onLeave: () => setHovering(false),
      onDrop: (files) => enqueue(files, dropTarget.current),
      onError: (message) =>
        setItems((current) => [
          ...current,
          { id: `${Date.now().toString(36)}-0-Fichier refusé`, name: "Fichier refusé", size: 0, transferred: 0, status: "error", error: message },
        ]),
    }).then((unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    });
    return () => {
      gone = true;
      stop?.();
    };
  }, [enqueue]);

  const value = useMemo<Uploads>(
    () => ({
      items,
      active: items.some((item) => item.status === "queued" || item.status === "uploading"),
      hovering,
      enqueue,
      dismiss: (id) => setItems((current) => current.filter((item) => item.id !== id)),
      clearFinished: () => setItems((current) => current.filter((item) => item.status === "queued" || item.status === "uploading")),
      setDropTarget: (parentId) => {
        dropTarget.current = parentId;
      },
    }),
    [items, hovering, enqueue],
  );
  return <UploadsContext.Provider value={value}>{children}</UploadsContext.Provider>;
}

export function useUploads(): Uploads {
  const uploads = useContext(UploadsContext);
  if (!uploads) throw new Error("useUploads hors de <UploadsProvider>");
  return uploads;
}
