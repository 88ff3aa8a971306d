import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";

// The packer's strict check of the bundle's shape, on small built folders: the entry, the four
// preloads in their order (the bundler's runtime chunk allowed), every named chunk present.
const work = mkdtempSync(join(tmpdir(), "norvel-shape-"));
afterAll(() => rmSync(work, { recursive: true, force: true }));

const source = readFileSync("index.html", "utf8");

function pack(preloads: string[], files: string[]): { ok: boolean; text: string } {
  const dist = mkdtempSync(join(work, "dist-"));
  mkdirSync(join(dist, "assets"));
  for (const f of files) writeFileSync(join(dist, "assets", f), "/**/");
  const tags = [
    '<script type="module" crossorigin src="/assets/index-AbCd_-12.js"></script>',
    ...preloads.map((p) => `<link rel="modulepreload" crossorigin href="/assets/${p}">`),
    '<link rel="stylesheet" crossorigin href="/assets/index-Zz9_8-7y.css">',
  ].join("");
  writeFileSync(join(dist, "index.html"), source.replace(/<script type="module" src="[^"]*"><\/script>/, "").replace("</head>", `${tags}</head>`));
  try {
    const text = execFileSync("python3", ["native/config/tools/pack_assets.py", dist, "native/config", join(dist, "out.cpp"), "--strict"], {
      encoding: "utf8",
      stdio: ["ignore", "pipe", "pipe"],
    });
    return { ok: true, text };
  } catch (error) {
    return { ok: false, text: String((error as { stderr?: string }).stderr ?? error) };
  }
}

const chunks = ["services-Aa1-bB2c.js", "demo-auth-x-y_z-12.js", "credentials-ABCDEFGH.js", "Monogram-12345678.js"];
const base = ["index-AbCd_-12.js", "index-Zz9_8-7y.css", ...chunks];

describe("bundle shape", () => {
  it.each([
    { name: "the four preloads in order", preloads: chunks, files: base, ok: true },
    { name: "the runtime chunk first", preloads: ["rolldown-runtime-Q1w2E3r4.js", ...chunks], files: [...base, "rolldown-runtime-Q1w2E3r4.js"], ok: true },
    { name: "two preloads swapped", preloads: [chunks[1]!, chunks[0]!, chunks[2]!, chunks[3]!], files: base, ok: false },
    { name: "a preload missing", preloads: chunks.slice(0, 3), files: base, ok: false },
    { name: "a preload naming no file", preloads: chunks, files: base.filter((f) => !f.startsWith("Monogram")), ok: false },
  ])("$name", ({ preloads, files, ok }) => {
    const result = pack(preloads, files);
    expect(result.ok, result.text).toBe(ok);
  });
});
