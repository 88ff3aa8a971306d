#!/usr/bin/env node
// @ts-check
// Runs the test cloud server as a child process for end-to-end tests. Prints one JSON line with the
// port and the path of the test CA's certificate, then serves until SIGTERM or SIGINT.
//   node tests/servers/cloud/start.mjs [--user id:password[:quota]]... [--no-direct-editing]
//        [--seed folder:count]...   (count small files in that folder of the first user, for large listings)
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createCloudServer } from "./server.mjs";

const args = process.argv.slice(2);
/** @type {{ id: string, password: string, quota?: number | "none" }[]} */
const users = [];
let directEditing = true;
/** @type {{ folder: string, count: number }[]} */
const seeds = [];
for (let i = 0; i < args.length; i += 1) {
  const arg = args[i];
  if (arg === "--user") {
    const [id, password, quota] = (args[++i] ?? "").split(":");
    if (!id || password === undefined) throw new Error("--user takes id:password[:quota]");
    users.push({ id, password, quota: quota === undefined || quota === "none" ? "none" : Number(quota) });
  } else if (arg === "--seed") {
    const [folder, count] = (args[++i] ?? "").split(":");
    if (!folder || !Number.isInteger(Number(count))) throw new Error("--seed takes folder:count");
    seeds.push({ folder, count: Number(count) });
  } else if (arg === "--no-direct-editing") {
    directEditing = false;
  } else {
    throw new Error(`unknown argument ${arg}`);
  }
}
if (users.length === 0) users.push({ id: "anne", password: "motdepasse-de-test" });

const server = await createCloudServer({ users, ...(directEditing ? {} : { directEditing: null }) });
const first = /** @type {{ id: string }} */ (users[0]);
const epoch = Date.UTC(2026, 0, 1);
for (const { folder, count } of seeds) {
  for (let i = 1; i <= count; i += 1) {
    server.seed(first.id, `${folder}/fichier ${i}.txt`, { size: (i * 7919) % 10_000, modified: epoch + ((i * 37) % count) * 60_000 });
  }
}
const dir = mkdtempSync(join(tmpdir(), "norvel-cloud-"));
const caFile = join(dir, "ca.pem");
writeFileSync(caFile, server.ca);
process.stdout.write(`${JSON.stringify({ port: server.port, url: server.url, caFile, users: users.map((u) => u.id) })}\n`);

const stop = async () => {
  await server.close();
  rmSync(dir, { recursive: true, force: true });
  process.exit(0);
};
process.on("SIGTERM", stop);
process.on("SIGINT", stop);
