// Starts the test cloud server in-process and builds session clients for it, as the session would:
// the server's own user id in the configuration, a ready Basic header, a fetch that trusts the test CA.
import type { CloudNode } from "@norvel/types";
import type { CloudService } from "../../../packages/core/src/ports/cloud";
import { createNextcloudClient, type NextcloudClient } from "../../../packages/core/src/nextcloud/client";
import { createTrustingFetch } from "./fetch.mjs";
import { createCloudServer, type CloudServer, type DirectEditing, type UserSpec } from "./server.mjs";

export interface ClientOptions {
  /** Another password than the user's own. */
  readonly password?: string;
  /** Runs before each request leaves, to change the server's state at that precise moment. */
  readonly beforeRequest?: (url: string, init: RequestInit) => void | Promise<void>;
}

export interface CloudPeer {
  readonly server: CloudServer;
  /** A client signed in as that user. */
  client(userId: string, options?: ClientOptions): NextcloudClient;
  close(): Promise<void>;
}

export async function startCloudPeer(options: {
  readonly users: readonly UserSpec[];
  readonly directEditing?: DirectEditing | null;
}): Promise<CloudPeer> {
  const server = await createCloudServer(options);
  const fetch = createTrustingFetch(server.ca);
  return {
    server,
    client(userId, extra = {}) {
      const spec = options.users.find((user) => user.id === userId);
      const secret = extra.password ?? spec?.password ?? "";
      const hook = extra.beforeRequest;
      return createNextcloudClient({
        server: server.url,
        username: userId,
        authorization: `Basic ${Buffer.from(`${userId}:${secret}`).toString("base64")}`,
        fetch: hook
          ? async (url, init) => {
              await hook(url, init);
              return fetch(url, init);
            }
          : fetch,
      });
    },
    close: () => server.close(),
  };
}

/** The node at a path below the root, reached by listing each folder on the way, as the drive does. */
export async function reach(service: CloudService, path: string): Promise<CloudNode> {
  let parentId: string | null = null;
  let found: CloudNode | undefined;
  for (const name of path.split("/").filter((segment) => segment !== "")) {
    const page = await service.list({ parentId, limit: 500 });
    if (!page.ok) throw new Error(`listing on the way to ${path}: ${page.error.message}`);
    found = page.value.items.find((node) => node.name === name);
    if (!found) throw new Error(`${name} not found on the way to ${path}`);
    parentId = found.id;
  }
  if (!found) throw new Error("reach needs a path below the root");
  return found;
}
