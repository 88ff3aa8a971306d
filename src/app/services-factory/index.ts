// The page's one native invoke function and the `Services` container of a signed-in session.
// The shell's page-side core is loaded on first use only, so a plain browser never loads it.
import {
  IMAP_MAIL_CAPABILITIES,
  NORVEL_DEFAULT_MAIL,
  createImapMailService,
  createNextcloudServices,
  type NativeInvoke,
  type NextcloudConfig,
  type Services,
} from "@norvel/core";

export type { NativeInvoke };

export interface SessionServicesInput {
  readonly config: NextcloudConfig;
  readonly onSessionLost: () => void;
  /**
   * The login as the user typed it, which is the name the keyring knows the account's mailbox
   * by; `config.username` is the server's own id, which may differ. Absent: `config.username`.
   */
  readonly login?: string;
}

let pending: Promise<NativeInvoke | null> | undefined;
let settled: NativeInvoke | null | undefined;

async function resolveInvoke(): Promise<NativeInvoke | null> {
  try {
    const core = await import("@norvel/shell/core");
    if (!core.isInsideShell()) return null;
    return <T = unknown>(command: string, args?: Readonly<Record<string, unknown>>) =>
      core.invoke<T>(command, args === undefined ? undefined : { ...args });
  } catch {
    return null;
  }
}

/** Computed once: the boot waits for the first call, so every later caller gets it at once. */
export function prepareNativeInvoke(): Promise<NativeInvoke | null> {
  pending ??= resolveInvoke().then((invoke) => (settled = invoke));
  return pending;
}

/** The settled invoke function; null before the first resolution has finished. */
export function settledNativeInvoke(): NativeInvoke | null {
  return settled ?? null;
}

/** For tests: the next call resolves again. */
export function resetNativeInvokeForTests(): void {
  pending = undefined;
  settled = undefined;
}

/** Called once per signed-in session, after the boot has resolved the invoke function. */
export function createSessionServices(input: SessionServicesInput): Services {
  const invoke = settledNativeInvoke();
  const mailbox = input.login ?? input.config.username;
  const mail =
    invoke === null
      ? undefined
      : createImapMailService({
          invoke,
          account: { ...NORVEL_DEFAULT_MAIL, username: mailbox },
        });
  return createNextcloudServices({
    config: input.config,
    onSessionLost: input.onSessionLost,
    // The mailbox signs in by its address, which is also the account's.
    ...(mailbox.includes("@") ? { mailAddress: mailbox } : {}),
    ...(mail ? { mail, mailCapabilities: IMAP_MAIL_CAPABILITIES } : {}),
  });
}
