// What the cloud account serves besides mail and the assistant, in the order a session
// announces it: the server's assembly composes it from its services, the demonstration serves it
// whole.
import type { Capability } from "@norvel/types";

export const ACCOUNT_CAPABILITIES: readonly Capability[] = Object.freeze([
  "cloud.browse",
  "cloud.upload",
  "cloud.share",
  "cloud.trash",
  "calendar.read",
  "calendar.write",
  "calendar.invite",
  "tasks.read",
  "tasks.write",
  "contacts.read",
  "contacts.write",
  "search.federated",
]);
