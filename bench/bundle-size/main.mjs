// The gzipped entry script of the page against production React and ReactDOM alone, built by the
// same bundler with the same settings. Sizes are deterministic: one build of each is enough.
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { gzipSync } from "node:zlib";
import { build } from "vite";

const root = resolve(import.meta.dirname, "../..");
const gz = (file) => gzipSync(readFileSync(file), { level: 9 }).length;

async function buildPage(outDir) {
  await build({ root, configFile: join(root, "vite.config.ts"), logLevel: "warn", build: { outDir, emptyOutDir: true } });
  const assets = join(outDir, "assets");
  const rows = readdirSync(assets)
    .filter((name) => name.endsWith(".js") || name.endsWith(".css"))
    .map((name) => ({ name, bytes: readFileSync(join(assets, name)).length, gzip: gz(join(assets, name)) }))
    .sort((a, b) => b.bytes - a.bytes);
  console.log("chunk                                        bytes      gzip");
  for (const r of rows) console.log(`${r.name.padEnd(40)} ${String(r.bytes).padStart(10)} ${String(r.gzip).padStart(9)}`);
  const entry = readFileSync(join(outDir, "index.html"), "utf8").match(/<script[^>]+src="\/assets\/([^"]+)"/)?.[1];
  if (!entry) throw new Error("no entry script in index.html");
  return gz(join(assets, entry));
}

async function buildReference(dir) {
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, "index.html"), '<!doctype html><div id="root"></div><script type="module" src="./main.js"></script>');
  writeFileSync(
    join(dir, "main.js"),
    'import { createElement } from "react";\nimport { createRoot } from "react-dom/client";\n' +
      'createRoot(document.getElementById("root")).render(createElement("p", null, "NorvelSuite"));\n',
  );
  await build({
    root: dir,
    configFile: false,
    logLevel: "warn",
    resolve: { alias: { react: join(root, "node_modules/react"), "react-dom": join(root, "node_modules/react-dom") } },
    build: { outDir: join(dir, "dist"), target: "es2022", modulePreload: { polyfill: false } },
  });
  const assets = join(dir, "dist", "assets");
  return readdirSync(assets)
    .filter((name) => name.endsWith(".js"))
    .reduce((sum, name) => sum + gz(join(assets, name)), 0);
}

const work = mkdtempSync(join(tmpdir(), "norvel-bundle-"));
try {
  const ours = await buildPage(join(work, "page"));
  const reference = await buildReference(join(work, "reference"));
  console.log(`bundle-size: ratio ${(ours / reference).toFixed(2)} (goal <= 2.5) ours ${ours} bytes gzip, reference ${reference} bytes gzip`);
} finally {
  rmSync(work, { recursive: true, force: true });
}
