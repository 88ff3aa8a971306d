// Without an XML parser (plain Node), the fallback reader answers alone.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { parseMultiStatus, parseMultiStatusWithDom } from "./propfind";

describe("an environment without XML parser", () => {
  it("falls back at each call", () => {
    expect(typeof DOMParser).toBe("undefined");
    const xml = readFileSync(join(import.meta.dirname, "fixtures", "apache-depth1-named.xml"), "utf8");
    expect(parseMultiStatusWithDom(xml)).toBeUndefined();
    expect(parseMultiStatus(xml).map((e) => [e.href, e.resourceType])).toEqual([
      ["/", "collection"],
      ["/Rapport annuel.pdf", "file"],
      ["/Photos d’été", "collection"],
      ["/quoi?.txt", "file"],
    ]);
  });
});
