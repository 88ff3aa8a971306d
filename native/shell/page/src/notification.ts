// Desktop notifications through the shell; the desktop has no per-program permission, so the
// answer is "granted" wherever the shell runs.
import { invoke } from "./core";

export type Permission = "granted" | "denied" | "default";

export interface NotificationOptions {
  title: string;
  body?: string;
  silent?: boolean;
}

export function isPermissionGranted(): Promise<boolean> {
  return invoke<boolean>("plugin:notification|is_permission_granted");
}

export function requestPermission(): Promise<Permission> {
  return invoke<Permission>("plugin:notification|request_permission");
}

/** Shows a notification; rejects when the desktop's notification service is absent. */
export async function sendNotification(options: NotificationOptions | string): Promise<void> {
  const o = typeof options === "string" ? { title: options } : options;
  await invoke("plugin:notification|notify", { options: { title: o.title, body: o.body, silent: o.silent } });
}
