// Ending or restarting the program. A restart replaces the process with a new run of the
// program after the shell wrote its state and released its single-instance lock.
import { invoke } from "./core";

export async function exit(code = 0): Promise<void> {
  await invoke("plugin:process|exit", { code });
}

/** Does not come back when it succeeds. */
export async function relaunch(): Promise<void> {
  await invoke("plugin:process|restart");
}
