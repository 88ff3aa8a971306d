// The few things the page-side file and window wrappers need from the shell: whether the page
// runs inside it, command invocation and event listening. Resolved lazily, so a plain browser
// never loads the shell's page-side package.
export interface ShellBridge {
  isInsideShell(): boolean;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

let chosen: ShellBridge | null | undefined;

// The shell's page protocol: a non-enumerable marker in the top frame, the channel handed to
// whoever asks with a DOM event, native events arriving as DOM events on the window.
// NOTE: speaks the protocol directly until the shell's page-side package exports the same three
// functions; then this becomes a lazy import of it.
const MARKER = "__NORVEL_SHELL__";
const CHANNEL_REQUEST = "norvel-shell:channel";
const PAGE_EVENT = "norvel-shell:event";

interface Channel {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
}

function isChannel(value: unknown): value is Channel {
  return typeof value === "object" && value !== null && typeof (value as { invoke?: unknown }).invoke === "function";
}

function pageBridge(): ShellBridge {
  let channel: Promise<Channel> | undefined;
  const getChannel = () =>
    (channel ??= new Promise<Channel>((resolve, reject) => {
      window.dispatchEvent(
        new CustomEvent(CHANNEL_REQUEST, { detail: (c: unknown) => (isChannel(c) ? resolve(c) : reject(c)) }),
      );
    }));
  return {
    isInsideShell: () => (window as unknown as Record<string, unknown>)[MARKER] === true,
    invoke: async (command, args) => (await getChannel()).invoke(command, args),
    listen: async (event, handler) => {
      const onEvent = (e: Event) => {
        const detail: unknown = (e as CustomEvent<unknown>).detail;
        if (typeof detail === "object" && detail !== null && (detail as { event?: unknown }).event === event) {
          handler((detail as { payload?: unknown }).payload ?? null);
        }
      };
      window.addEventListener(PAGE_EVENT, onEvent);
      return () => window.removeEventListener(PAGE_EVENT, onEvent);
    },
  };
}

async function loadDefault(): Promise<ShellBridge | null> {
  return typeof window === "undefined" ? null : pageBridge();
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
