// What the service knows of the nodes it has read: id to DAV path and back. WebDAV addresses
// paths while the page holds ids (the server's file ids survive renames), so every entry read
// feeds this table, and every rename, move and deletion keeps it true for the whole subtree.
import type { FileKind, Id, NodeKind } from "@norvel/types";

export interface Repere {
  /** Decoded DAV path without trailing "/". */
  readonly davPath: string;
  readonly trashed: boolean;
  readonly kind: NodeKind;
  readonly hasPreview: boolean;
  readonly fileKind: FileKind;
  readonly size: number;
}

export interface Reperes {
  get(id: Id): Repere | undefined;
  idAt(davPath: string): Id | undefined;
  record(id: Id, repere: Repere): void;
  /** The path and everything below it now live under `to`. */
  relocate(from: string, to: string): void;
  /** Forgets the node and every node below it. */
  forget(id: Id): void;
}

function below(davPath: string, root: string): boolean {
  return davPath === root || davPath.startsWith(`${root}/`);
}

export function createReperes(): Reperes {
  const byId = new Map<Id, Repere>();
  const byPath = new Map<string, Id>();

  const drop = (id: Id) => {
    const repere = byId.get(id);
    if (!repere) return;
    byId.delete(id);
    if (byPath.get(repere.davPath) === id) byPath.delete(repere.davPath);
  };

  const subtree = (root: string): Id[] => {
    const ids: Id[] = [];
    for (const [id, repere] of byId) if (below(repere.davPath, root)) ids.push(id);
    return ids;
  };

  return {
    get: (id) => byId.get(id),
    idAt: (davPath) => byPath.get(davPath),
    record(id, repere) {
      const previous = byId.get(id);
      if (previous && byPath.get(previous.davPath) === id) byPath.delete(previous.davPath);
      // Another id seen at this path earlier belongs to a node that is gone from it: acting on that
      // id later must not reach the file that now stands there.
      const occupant = byPath.get(repere.davPath);
      if (occupant !== undefined && occupant !== id) byId.delete(occupant);
      byId.set(id, repere);
      byPath.set(repere.davPath, id);
    },
    relocate(from, to) {
      if (from === to) return;
      const moved = subtree(from).map((id) => [id, byId.get(id)!] as const);
      for (const [id] of moved) drop(id);
      for (const [id, repere] of moved) {
        const davPath = to + repere.davPath.slice(from.length);
        const occupant = byPath.get(davPath);
        if (occupant !== undefined) byId.delete(occupant);
        byId.set(id, { ...repere, davPath });
        byPath.set(davPath, id);
      }
    },
    forget(id) {
      const repere = byId.get(id);
      if (!repere) return;
      for (const inner of subtree(repere.davPath)) drop(inner);
    },
  };
}
