// Addresses opened with the system's handler (browser, mail program, phone), within the shell's
// opener scope: https, http, mailto and tel.
import { invoke } from "./core";

export async function openUrl(url: string | URL): Promise<void> {
  await invoke("plugin:opener|open_url", { url: String(url) });
}
