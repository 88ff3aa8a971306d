import type { NotificationService } from "../ports";
import { unreadCount } from "../external-url";
import { invokeNative, withFacility } from "./runtime";

export function createNativeNotifications(): NotificationService {
  const isPermissionGranted = () => withFacility("notification", (n) => n.isPermissionGranted());
  const requestPermission = () => withFacility("notification", async (n) => (await n.requestPermission()) === "granted");
  return {
    isPermissionGranted,
    requestPermission,
    async notify({ title, body, silent }) {
      // NOTE: the desktop's notification service has no click action here, so a deep link has
      // nowhere to go and is not sent.
      const granted = (await isPermissionGranted()) || (await requestPermission());
      if (!granted) return;
      await withFacility("notification", (n) => n.sendNotification({ title, body, silent }));
    },
    async setBadgeCount(count) {
      await invokeNative("set_unread_badge", { count: unreadCount(count) });
    },
  };
}
