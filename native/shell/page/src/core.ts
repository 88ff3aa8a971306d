// The shell's command channel seen from the page: the "inside the shell" test and `invoke`.
// Nothing here is loaded in a plain browser unless asked; outside the shell calls are refused.

/** The boolean global the shell sets at document start in its top frame. */
export const SHELL_MARKER = "__NORVEL_SHELL__";
/** DOM event by which the page asks the shell's channel script for the channel. */
export const CHANNEL_REQUEST_EVENT = "norvel-shell:channel";
/** DOM event carrying native events to the page. */
export const PAGE_EVENT = "norvel-shell:event";
/** Attribute of the elements whose mouse-down moves the frameless window. */
export const DRAG_REGION_ATTRIBUTE = "data-norvel-drag-region";

/** Rejection text of every call made outside the shell. */
export const OUTSIDE_SHELL_TEXT = "Cette fonction n’est disponible que dans l’application NorvelSuite.";

/** A command's argument record, serialised as JSON. */
export type InvokeArgs = Record<string, unknown>;

/** Raw bytes a call may carry beside its arguments (an upload's body), sent as they are. */
export type InvokeBody = ArrayBuffer | ArrayBufferView;

/** What the channel script hands over: JSON answers parsed, raw bytes as an ArrayBuffer. */
export interface ShellChannel {
  invoke(cmd: string, args?: InvokeArgs, body?: InvokeBody): Promise<unknown>;
}

let channel: ShellChannel | null = null;

/** True only inside the shell, from the marker it sets; the user-agent text is never read. */
export function isInsideShell(): boolean {
  return (globalThis as Record<string, unknown>)[SHELL_MARKER] === true;
}

function isChannel(value: unknown): value is ShellChannel {
  return typeof value === "object" && value !== null && typeof (value as ShellChannel).invoke === "function";
}

function findChannel(): ShellChannel | null {
  if (channel) return channel;
  if (!isInsideShell() || typeof window === "undefined") return null;
  let found: ShellChannel | null = null;
  // The channel script hands the channel only to a class of this page's own realm, by
  // constructing it; dispatching is synchronous, so it is there before dispatchEvent returns.
  class Receiver {
    constructor(c: unknown) {
      if (isChannel(c)) found = c;
    }
  }
  window.dispatchEvent(new CustomEvent(CHANNEL_REQUEST_EVENT, { detail: Receiver }));
  channel = found;
  return channel;
}

/**
 * Calls a named command with its argument record, and raw bytes when given. Resolves with the
 * parsed JSON answer, or an ArrayBuffer for raw bytes; rejects with the command's error text.
 */
export async function invoke<T = unknown>(cmd: string, args?: InvokeArgs, body?: InvokeBody): Promise<T> {
  const c = findChannel();
  if (!c) throw OUTSIDE_SHELL_TEXT;
  return (await (body === undefined ? c.invoke(cmd, args) : c.invoke(cmd, args, body))) as T;
}

/** For tests: forget the channel found, so the next call looks again. */
export function resetChannelForTests(): void {
  channel = null;
}
