// Starts the test cloud server in-process and builds session clients for it, as the session would:
// the server's own user id in the configuration, a ready Basic header, a fetch that trusts the test CA.
import { createNextcloudClient, type NextcloudClient } from "../../../packages/core/src/nextcloud/client";
import { createTrustingFetch } from "./fetch.mjs";
import { createCloudServer, type CloudServer, type DirectEditing, type UserSpec } from "./server.mjs";

export interface CloudPeer {
  readonly server: CloudServer;
  /** A client signed in as that user (the password of its spec unless another is given). */
  client(userId: string, password?: string): NextcloudClient;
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
    client(userId, password) {
      const spec = options.users.find((user) => user.id === userId);
      const secret = password ?? spec?.password ?? "";
      return createNextcloudClient({
        server: server.url,
        username: userId,
        authorization: `Basic ${Buffer.from(`${userId}:${secret}`).toString("base64")}`,
        fetch,
      });
    },
    close: () => server.close(),
  };
}
