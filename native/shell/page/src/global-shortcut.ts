// Shortcuts caught outside the window. The shell registers none and grants none to the page:
// each call is refused with the shell's text, which the page's adapters turn into their own.
import { invoke } from "./core";

export async function register(shortcut: string): Promise<void> {
  await invoke("plugin:global-shortcut|register", { shortcuts: [shortcut] });
}
export async function unregister(shortcut: string): Promise<void> {
  await invoke("plugin:global-shortcut|unregister", { shortcuts: [shortcut] });
}
export function isRegistered(shortcut: string): Promise<boolean> {
  return invoke<boolean>("plugin:global-shortcut|is_registered", { shortcut });
}
