// The order of every cloud listing: folders first, then the chosen criterion, then the name.
import type { CloudNode, CloudSort, SortDirection } from "@norvel/types";
import { COLLATEUR } from "./names";

export function directionParDefaut(sort: CloudSort): SortDirection {
  return sort === "name" ? "asc" : "desc";
}

export function trier(nodes: readonly CloudNode[], sort: CloudSort = "name", direction?: SortDirection): CloudNode[] {
  const sign = (direction ?? directionParDefaut(sort)) === "asc" ? 1 : -1;
  // Dates are read once, not at every comparison of a five-thousand-entry folder. A deleted entry
  // is dated by its deletion, the date its row shows under « Supprimé ».
  const times = sort === "modified" ? new Map(nodes.map((node) => [node, Date.parse(node.deletedAt ?? node.modifiedAt)])) : undefined;
  const criterion = (a: CloudNode, b: CloudNode): number => {
    if (sort === "size") return a.size - b.size;
    if (times) return (times.get(a) ?? 0) - (times.get(b) ?? 0);
    return COLLATEUR.compare(a.name, b.name);
  };
  return [...nodes].sort((a, b) => {
    if (a.kind !== b.kind) return a.kind === "folder" ? -1 : 1;
    const order = criterion(a, b);
    if (order !== 0) return sign * order;
    return COLLATEUR.compare(a.name, b.name);
  });
}
