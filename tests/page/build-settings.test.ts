import { execFileSync } from "node:child_process";
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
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

  // A build without an update endpoint and key is a build that does not update itself (the
  // page then offers no update service); one of the two without the other is refused.
  it.each([
    ["neither endpoint nor key", { endpoint: "", pubkey: "" }, true],
    ["an endpoint without its key", { endpoint: "https://mises-a-jour.norvelsuite.fr/latest.json", pubkey: "" }, false],
    ["a key without its endpoint", { endpoint: " ", pubkey: "cHVia2V5" }, false],
  ])("builds with %s: %s", (_name, update, builds) => {
    const dir = mkdtempSync(join(tmpdir(), "norvel-settings-"));
    try {
      cpSync("native/config", join(dir, "config"), { recursive: true });
      const file = join(dir, "config", "build-settings.json");
      writeFileSync(file, JSON.stringify({ ...JSON.parse(readFileSync(file, "utf8")), update }));
      const run = () => execFileSync("python3", ["native/config/tools/generate_context.py", join(dir, "config"), join(dir, "out")], { stdio: "pipe" });
      if (!builds) {
        expect(run).toThrow(/endpoint and the public key go together/);
        return;
      }
      run();
      const context = readFileSync(join(dir, "out", "norvel_context_data.cpp"), "utf8");
      expect(context).not.toContain("c.updater.endpoints.push_back");
      expect(context).toContain('c.updater.pubkey = "";');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
