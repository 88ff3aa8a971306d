// The web views of the shell: one per window, filling it.
import { invoke } from "./core";

export interface WebviewInfo {
  label: string;
  windowLabel: string;
}

export const getAllWebviews = () => invoke<WebviewInfo[]>("plugin:webview|get_all_webviews");
export const webviewSize = (label = "main") =>
  invoke<{ width: number; height: number }>("plugin:webview|webview_size", { label });
export const webviewPosition = (label = "main") => invoke<{ x: number; y: number }>("plugin:webview|webview_position", { label });
