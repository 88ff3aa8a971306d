// The page-side facilities as the screens reach them (the page's fetch, the platform's dialog and
// notification ports, the shell's store), bundled whole for the facilities suite, which runs the
// bundle inside the real window and calls them through `globalThis.norvelFacilities`.
import { createNativeDialogs } from "../../packages/platform/src/native/dialogs";
import { createNativeNotifications } from "../../packages/platform/src/native/notifications";
import { loadFacility } from "../../packages/platform/src/native/runtime";
import { resolveFetch } from "../../src/platform/fetch";

const facilities = {
  resolveFetch,
  dialogs: createNativeDialogs(),
  notifications: createNativeNotifications(),
  store: () => loadFacility("store"),
};

(globalThis as Record<string, unknown>).norvelFacilities = facilities;
