// Shared by the cloud benchmarks (upload, cloud-list): bundles a TypeScript driver with Vite so
// that it runs under plain Node, starts the test cloud server as a child process, runs the driver
// with the server's test CA trusted by Node's own fetch, then stops the server by its PID.
//   node bench/upload/harness.mjs NAME DRIVER.ts [server arguments...]
import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const [name, driver, ...serverArgs] = process.argv.slice(2);
if (!name || !driver) throw new Error("harness.mjs NAME DRIVER.ts [server arguments...]");
const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const work = join(root, "bench", ".work", name);
mkdirSync(work, { recursive: true });

await build({
  configFile: false,
  logLevel: "error",
  root,
  ssr: { noExternal: true },
  build: {
    ssr: resolve(driver),
    outDir: join(work, "bundle"),
    emptyOutDir: true,
    minify: false,
    rollupOptions: { output: { format: "es", entryFileNames: "driver.mjs" } },
  },
});

const server = spawn(process.execPath, [join(root, "tests/servers/cloud/start.mjs"), ...serverArgs], {
  stdio: ["ignore", "pipe", "inherit"],
});
const started = await new Promise((resolveLine, reject) => {
  let text = "";
  server.stdout.on("data", (chunk) => {
    text += chunk.toString();
    if (text.includes("\n")) resolveLine(JSON.parse(text.split("\n")[0]));
  });
  server.once("exit", () => reject(new Error("the test cloud server ended before printing its port")));
});

/** @type {number} */
let status;
try {
  const run = spawn(process.execPath, [join(work, "bundle", "driver.mjs"), JSON.stringify({ ...started, work })], {
    stdio: "inherit",
    env: { ...process.env, NODE_EXTRA_CA_CERTS: started.caFile },
  });
  status = await new Promise((resolveExit) => run.once("exit", (code) => resolveExit(code ?? 1)));
} finally {
  const ended = new Promise((resolveExit) => server.once("exit", resolveExit));
  process.kill(/** @type {number} */ (server.pid), "SIGTERM");
  await ended;
}
process.exit(status);
