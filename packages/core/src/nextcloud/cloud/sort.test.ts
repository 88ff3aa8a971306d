import { describe, expect, it } from "vitest";
import type { CloudNode } from "@norvel/types";
import { trier } from "./sort";

function entry(name: string, modifiedAt: string, deletedAt?: string): CloudNode {
  return {
    id: name,
    parentId: null,
    name,
    kind: "file",
    fileKind: "document",
    path: `/${name}`,
    size: 1,
    modifiedAt,
    createdAt: modifiedAt,
    favorite: false,
    shared: false,
    trashed: deletedAt !== undefined,
    ...(deletedAt !== undefined ? { deletedAt } : {}),
    ownerId: "anne",
    thumbnailUrl: null,
  };
}

describe("the order by date", () => {
  it.each([
    [
      "the trash, by deletion: an old file deleted today comes first",
      [entry("ancien.txt", "2026-01-02T10:00:00Z", "2026-12-17T09:00:00Z"), entry("recent.txt", "2026-12-10T10:00:00Z", "2026-12-11T09:00:00Z")],
      ["ancien.txt", "recent.txt"],
    ],
    [
      "a folder's files, by modification",
      [entry("ancien.txt", "2026-01-02T10:00:00Z"), entry("recent.txt", "2026-12-10T10:00:00Z")],
      ["recent.txt", "ancien.txt"],
    ],
  ])("%s", (_, nodes, expected) => {
    expect(trier(nodes, "modified", "desc").map((node) => node.name)).toEqual(expected);
  });
});
