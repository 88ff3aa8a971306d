import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { NORVEL_ALLOWED_SERVER_SUFFIXES, NORVEL_DEFAULT_SERVER } from "@norvel/core";

// The native HTTP scope and the page's allowed servers come from one settings file; this checks
// that the generated native side and the page constants still say the same thing.
describe("build settings", () => {
  const out = mkdtempSync(join(tmpdir(), "norvel-settings-"));
  execFileSync("python3", ["native/config/tools/generate_context.py", "native/config", out]);
  const generated = readFileSync(join(out, "norvel_context_data.cpp"), "utf8");
  const header = readFileSync(join(out, "norvel", "build_settings.hpp"), "utf8");
  rmSync(out, { recursive: true, force: true });

  it("gives the native HTTP scope the page's allowed suffixes, in order", () => {
    const scopes = [...generated.matchAll(/c\.capability\.scopes\.push_back\(\{\{([^}]*)\}/g)].map((m) =>
      [...(m[1] ?? "").matchAll(/"([^"]*)"/g)].map((s) => s[1]),
    );
    const httpScopes = scopes.filter((allow) => allow.some((a) => a?.startsWith("https://*.")));
    expect(httpScopes).toHaveLength(5);
    for (const allow of httpScopes) {
      expect(allow).toEqual(NORVEL_ALLOWED_SERVER_SUFFIXES.map((s) => `https://*.${s.replace(/^\./, "")}`));
    }
  });

  it("gives both sides the same default server", () => {
    expect(header).toContain(`kDefaultServer = "${NORVEL_DEFAULT_SERVER}"`);
  });
});
