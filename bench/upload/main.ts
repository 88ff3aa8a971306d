// 200 MiB through the client's chunked upload against curl(1) sending the same 10 MiB chunks,
// MKCOL and assembling MOVE to the same server, in one process with --next so that it keeps its
// connection as the client does. The client's fetch is the tests' one over node:https: in the
// program the bytes travel through the shell's libcurl facility, and node:https is the nearest
// stand-in Node has (its web-streams fetch adds a cost of its own that the program never pays).
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, statSync } from "node:fs";
import { open } from "node:fs/promises";
import { join } from "node:path";
import { readFileSync } from "node:fs";
import { createNextcloudClient } from "../../packages/core/src/nextcloud/client";
import { createTrustingFetch } from "../../tests/servers/cloud/fetch.mjs";
import { putInChunks } from "../../packages/core/src/nextcloud/webdav/chunked";
import { blobHolding, heldBytes } from "../../native/shell/page/src/held-bytes";
import { measure, started, timedProcess } from "./stats";

const SIZE = 200 * 1024 * 1024;
const CHUNK = 10 * 1024 * 1024;
const USER = "bench";
const PASSWORD = "mot-de-passe-bench";

const server = started();
const source = join(server.work, "source.bin");
const chunks = join(server.work, "chunks");
if (!existsSync(source) || statSync(source).size !== SIZE) {
  execFileSync("sh", ["-c", `head -c ${SIZE} /dev/urandom > '${source}'`]);
  execFileSync("rm", ["-rf", chunks]);
}
if (!existsSync(chunks)) {
  execFileSync("mkdir", ["-p", chunks]);
  execFileSync("split", ["-b", String(CHUNK), "-d", "-a", "5", source, join(chunks, "c")]);
}
const pieces = readdirSync(chunks).sort();

const authorization = `Basic ${Buffer.from(`${USER}:${PASSWORD}`).toString("base64")}`;
const trusting = createTrustingFetch(readFileSync(server.caFile, "utf8"));
// As the shell's fetch does: a chunk's Blob goes as the bytes it was made from, never read back.
const fetch = (url: string, init: RequestInit) => {
  const held = init.body instanceof Blob ? heldBytes(init.body) : undefined;
  return trusting(url, held ? { ...init, body: held } : init);
};
const client = createNextcloudClient({ server: server.url, username: USER, authorization, fetch });
const uploads = `/remote.php/dav/uploads/${USER}`;
const files = `/remote.php/dav/files/${USER}`;
// Read as the program's file source reads: one range at a time from the open file (a disk-backed
// Blob of Node 20 reads its ranges in small pieces, several times slower than the disk), into new
// bytes that the Blob remembers, as a chunk read through the channel is.
const handle = await open(source, "r");
const chunkSource = {
  size: SIZE,
  lastModified: 1,
  async slice(start: number, end: number) {
    // Storage not zeroed first, as the channel's answer is not.
    const bytes = new Uint8Array(Buffer.allocUnsafeSlow(end - start).buffer, 0, end - start);
    const { bytesRead } = await handle.read(bytes, 0, end - start, start);
    return blobHolding(bytes.subarray(0, bytesRead));
  },
};

async function ours(run: number): Promise<number> {
  const start = performance.now();
  const result = await putInChunks(client, {
    uploadsRoot: uploads,
    target: `${files}/ours-${run}.bin`,
    source: chunkSource,
    newTransferId: () => `ours-${run}`,
  });
  const elapsed = performance.now() - start;
  if (!result.ok) throw new Error(result.error.message);
  return elapsed;
}

async function reference(run: number): Promise<number> {
  const base = `${server.url}${uploads}/curl-${run}`;
  const common = ["-sf", "--cacert", server.caFile, "-u", `${USER}:${PASSWORD}`, "-o", "/dev/null"];
  const args = [...common, "-X", "MKCOL", base];
  pieces.forEach((piece, i) => {
    args.push("--next", ...common, "-T", join(chunks, piece), `${base}/${String(i + 1).padStart(5, "0")}`);
  });
  args.push(
    "--next",
    ...common,
    "-X",
    "MOVE",
    "-H",
    `Destination: ${server.url}${files}/curl-${run}.bin`,
    "-H",
    `OC-Total-Length: ${SIZE}`,
    "-H",
    "Overwrite: F",
    `${base}/.file`,
  );
  return timedProcess("curl", args);
}

/** The server keeps data in memory: what a run sent is deleted for good before the next. */
async function between(): Promise<void> {
  const listed = await client.request({ method: "PROPFIND", path: `${files}/`, headers: { Depth: "1" } });
  if (!listed.ok) throw new Error(listed.error.message);
  for (const name of listed.value.text.matchAll(/<d:href>[^<]*\/((?:ours|curl)-\d+\.bin)<\/d:href>/g)) {
    await client.request({ method: "DELETE", path: `${files}/${name[1]}` });
  }
  await client.request({ method: "DELETE", path: `/remote.php/dav/trashbin/${USER}/trash` });
}

await measure("upload", "<= 1.3", 5, 1, { ours, reference, between });
await handle.close();
