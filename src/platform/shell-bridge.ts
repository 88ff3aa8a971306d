// The few things the page-side file and window wrappers need from the shell: whether the page
// runs inside it, command invocation and event listening. Resolved lazily, so a plain browser
// never loads the shell's page-side package.
export interface ShellBridge {
  isInsideShell(): boolean;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

let chosen: ShellBridge | null | undefined;

async function loadDefault(): Promise<ShellBridge | null> {
  return null;
}

/** The shell's bridge, or null outside the shell. */
export async function shellBridge(): Promise<ShellBridge | null> {
  if (chosen === undefined) chosen = await loadDefault();
  return chosen !== null && chosen.isInsideShell() ? chosen : null;
}

/** Replaces the bridge (tests, and the boot when it has resolved the shell itself). */
export function setShellBridge(bridge: ShellBridge | null | undefined): void {
  chosen = bridge;
}

/** The message of a rejected native call: the shell rejects with the command's error text. */
export function rejectionText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}
