// The few things the page-side file and window wrappers need from the shell: whether the page
// runs inside it, command invocation and the current window's file drags. Resolved lazily from
// the shell's page-side package, so a plain browser never loads more than its core test.
import type { DragDropEvent } from "@norvel/shell/window";

export type { DragDropEvent };

export interface ShellBridge {
  isInsideShell(): boolean;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  onDragDrop(handler: (event: DragDropEvent) => void): Promise<() => void>;
}

let chosen: ShellBridge | null | undefined;

async function loadDefault(): Promise<ShellBridge | null> {
  const core = await import("@norvel/shell");
  if (!core.isInsideShell()) return null;
  const { getCurrentWindow } = await import("@norvel/shell/window");
  return {
    isInsideShell: core.isInsideShell,
    invoke: (command, args) => core.invoke(command, args),
    onDragDrop: (handler) => getCurrentWindow().onDragDropEvent(handler),
  };
}

/** The shell's bridge, or null outside the shell. */
export async function shellBridge(): Promise<ShellBridge | null> {
  if (chosen === undefined) chosen = await loadDefault();
  return chosen !== null && chosen.isInsideShell() ? chosen : null;
}

/** Replaces the bridge (tests); undefined goes back to the shell's package. */
export function setShellBridge(bridge: ShellBridge | null | undefined): void {
  chosen = bridge;
}

/** The message of a rejected native call: the shell rejects with the command's error text. */
export function rejectionText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}
