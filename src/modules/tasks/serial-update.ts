// One write of a task at a time. Each write is conditional on the entity tag read just before it,
// so two writes in flight refuse each other; what is typed meanwhile waits and is sent, merged,
// once the write in flight has answered.
import { useCallback, useEffect, useRef, useState } from "react";
import type { TaskInput } from "@norvel/core";
import type { AppError } from "@norvel/types";
import { NorvelQueryError } from "../../app/queries";

export type Patch = Partial<TaskInput>;

export type UpdateState =
  | { readonly kind: "idle" }
  | { readonly kind: "saving" }
  | { readonly kind: "failed"; readonly error: unknown; readonly conflict: boolean };

interface Pending {
  inFlight: boolean;
  next: Patch | null;
}

function isConflict(error: unknown): boolean {
  const app: AppError | undefined = error instanceof NorvelQueryError ? error.appError : undefined;
  return app?.code === "conflict";
}

/** `send` writes one patch and settles; `push` queues one for a task. */
export function useSerialUpdate(send: (id: string, patch: Patch) => Promise<unknown>) {
  const queues = useRef(new Map<string, Pending>());
  const [states, setStates] = useState<ReadonlyMap<string, UpdateState>>(new Map());
  const sendRef = useRef(send);
  sendRef.current = send;
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );

  const setState = useCallback((id: string, state: UpdateState) => {
    if (!alive.current) return;
    setStates((current) => new Map(current).set(id, state));
  }, []);

  const flush = useCallback(
    (id: string) => {
      const queue = queues.current.get(id);
      if (!queue || queue.inFlight || queue.next === null) return;
      const patch = queue.next;
      queue.next = null;
      queue.inFlight = true;
      setState(id, { kind: "saving" });
      void sendRef.current(id, patch).then(
        () => {
          queue.inFlight = false;
          if (queue.next !== null) flush(id);
          else setState(id, { kind: "idle" });
        },
        (error: unknown) => {
          queue.inFlight = false;
          setState(id, { kind: "failed", error, conflict: isConflict(error) });
          // The latest text is still what the user wants written; the failure stays shown.
          if (queue.next !== null) flush(id);
        },
      );
    },
    [setState],
  );

  const push = useCallback(
    (id: string, patch: Patch) => {
      let queue = queues.current.get(id);
      if (!queue) {
        queue = { inFlight: false, next: null };
        queues.current.set(id, queue);
      }
      queue.next = { ...queue.next, ...patch };
      flush(id);
    },
    [flush],
  );

  /** Forgets what waits for a task, and its failure. */
  const drop = useCallback(
    (id: string) => {
      const queue = queues.current.get(id);
      if (queue) queue.next = null;
      setState(id, { kind: "idle" });
    },
    [setState],
  );

  const stateOf = useCallback((id: string): UpdateState => states.get(id) ?? { kind: "idle" }, [states]);
  const busy = useCallback((id: string) => {
    const queue = queues.current.get(id);
    return queue !== undefined && (queue.inFlight || queue.next !== null);
  }, []);
  return { push, drop, stateOf, busy };
}
