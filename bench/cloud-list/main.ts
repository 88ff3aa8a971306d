// A 5,000-entry folder listed end to end by the cloud service (PROPFIND, multistatus reading, id
// table, French sort, first page of 200) against curl(1) fetching the same PROPFIND answer from
// the same server. The client's fetch is the tests' one over node:https, the nearest stand-in in
// Node for the program's libcurl facility. Without a DOM here, the multistatus goes through the
// parser's text reader; the program's web view has an XML parser.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { createNextcloudClient } from "../../packages/core/src/nextcloud/client";
import { createNextcloudCloudService } from "../../packages/core/src/nextcloud/cloud/service";
import { buildPropfindBody, XML_CONTENT_TYPE } from "../../packages/core/src/nextcloud/webdav/bodies";
import { createTrustingFetch } from "../../tests/servers/cloud/fetch.mjs";
import { measure, started, timedProcess } from "../upload/stats";

const USER = "bench";
const PASSWORD = "mot-de-passe-bench";
const FOLDER = "Grand";

const server = started();
const fetch = createTrustingFetch(readFileSync(server.caFile, "utf8"));
const client = createNextcloudClient({
  server: server.url,
  username: USER,
  authorization: `Basic ${Buffer.from(`${USER}:${PASSWORD}`).toString("base64")}`,
  fetch,
});
const bodyFile = join(server.work, "propfind.xml");
writeFileSync(bodyFile, buildPropfindBody());

async function ours(): Promise<number> {
  // A new service has an empty id table, as after a sign-in; reaching the folder is not timed.
  const cloud = createNextcloudCloudService(client);
  const root = await cloud.list({});
  if (!root.ok) throw new Error(root.error.message);
  const folder = root.value.items.find((node) => node.name === FOLDER);
  if (!folder) throw new Error(`no folder ${FOLDER}`);
  const start = performance.now();
  const page = await cloud.list({ parentId: folder.id });
  const elapsed = performance.now() - start;
  if (!page.ok || page.value.items.length !== 200 || page.value.total !== 5000) throw new Error("unexpected listing");
  return elapsed;
}

async function reference(): Promise<number> {
  return timedProcess("curl", [
    "-sf",
    "--cacert",
    server.caFile,
    "-u",
    `${USER}:${PASSWORD}`,
    "-X",
    "PROPFIND",
    "-H",
    "Depth: 1",
    "-H",
    `Content-Type: ${XML_CONTENT_TYPE}`,
    "--data-binary",
    `@${bodyFile}`,
    "-o",
    "/dev/null",
    `${server.url}/remote.php/dav/files/${USER}/${FOLDER}`,
  ]);
}

await measure("cloud-list", "<= 2.0", 9, 2, { ours, reference });
