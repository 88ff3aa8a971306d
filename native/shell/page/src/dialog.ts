// The system's message and save dialogs. Choosing files to open goes through the program's own
// command, which remembers what the user chose: the shell grants no open dialog to the page.
import { invoke } from "./core";

export type MessageKind = "info" | "warning" | "error";

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
}

export interface DialogFilter {
  name: string;
  /** Without the dot: "pdf". */
  extensions: string[];
}

export interface SaveOptions {
  title?: string;
  /** A file name to propose, or a path whose folder the dialog opens in. */
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** Shows a message until the user closes it. */
export async function message(text: string, options?: MessageOptions | string): Promise<void> {
  const o = typeof options === "string" ? { title: options } : (options ?? {});
  await invoke("plugin:dialog|message", { message: text, ...o });
}

/** The path the user chose to save to, or null when the dialog was cancelled. */
export function save(options?: SaveOptions): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options: options ?? {} });
}
