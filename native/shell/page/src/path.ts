// Named folders of the user and of the application, and path texts with POSIX rules (computed
// by the shell; nothing touches the disk).
import { invoke } from "./core";

export const sep = "/";
export const delimiter = ":";

export type Directory =
  | "home" | "download" | "document" | "desktop" | "picture" | "video" | "audio" | "public" | "template"
  | "config" | "data" | "localData" | "cache" | "runtime" | "temp"
  | "appConfig" | "appData" | "appLocalData" | "appCache" | "appLog";

/** The folder's absolute path, with `path` joined to it when given. */
export function resolveDirectory(directory: Directory, path?: string): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", { directory, path });
}

export const homeDir = () => resolveDirectory("home");
export const downloadDir = () => resolveDirectory("download");
export const documentDir = () => resolveDirectory("document");
export const desktopDir = () => resolveDirectory("desktop");
export const pictureDir = () => resolveDirectory("picture");
export const tempDir = () => resolveDirectory("temp");
export const appConfigDir = () => resolveDirectory("appConfig");
export const appDataDir = () => resolveDirectory("appData");
export const appCacheDir = () => resolveDirectory("appCache");
export const appLogDir = () => resolveDirectory("appLog");

export const join = (...paths: string[]) => invoke<string>("plugin:path|join", { paths });
export const resolve = (...paths: string[]) => invoke<string>("plugin:path|resolve", { paths });
export const normalize = (path: string) => invoke<string>("plugin:path|normalize", { path });
export const dirname = (path: string) => invoke<string>("plugin:path|dirname", { path });
export const basename = (path: string, ext?: string) => invoke<string>("plugin:path|basename", { path, ext });
export const extname = (path: string) => invoke<string>("plugin:path|extname", { path });
export const isAbsolute = (path: string) => invoke<boolean>("plugin:path|is_absolute", { path });
