// For tests: the shell's channel script in a DOM, answering each command from a table and
// recording every call, so the real page-side modules run between an adapter and the "native
// side". Events are sent the way the shell sends them.
import { CHANNEL_REQUEST_EVENT, PAGE_EVENT, SHELL_MARKER, resetChannelForTests } from "@norvel/shell/core";

export interface ShellCall {
  cmd: string;
  args: Record<string, unknown>;
}

/** A value answers; a function answers from the call (throw to reject, as the shell does). */
export type ShellAnswers = Record<string, unknown>;

export interface FakeShell {
  calls: ShellCall[];
  /** The calls' names, facility ones without their "plugin:" prefix. */
  commands(): string[];
  emit(event: string, payload: unknown): void;
  remove(): void;
}

export function installFakeShell(answers: ShellAnswers): FakeShell {
  resetChannelForTests();
  const calls: ShellCall[] = [];
  (globalThis as Record<string, unknown>)[SHELL_MARKER] = true;
  const channel = {
    async invoke(cmd: string, args?: Record<string, unknown>) {
      const call = { cmd, args: args ?? {} };
      calls.push(call);
      if (!(cmd in answers)) throw `La commande « ${cmd} » est introuvable.`;
      const answer = answers[cmd];
      return typeof answer === "function" ? (answer as (c: ShellCall) => unknown)(call) : answer;
    },
  };
  const onRequest = (e: Event) => {
    const give = (e as CustomEvent<unknown>).detail;
    if (typeof give === "function") Reflect.construct(give, [channel]);
  };
  window.addEventListener(CHANNEL_REQUEST_EVENT, onRequest);
  return {
    calls,
    commands: () => calls.map((c) => c.cmd.replace(/^plugin:/, "")),
    emit: (event, payload) => window.dispatchEvent(new CustomEvent(PAGE_EVENT, { detail: { event, payload } })),
    remove() {
      window.removeEventListener(CHANNEL_REQUEST_EVENT, onRequest);
      delete (globalThis as Record<string, unknown>)[SHELL_MARKER];
      resetChannelForTests();
    },
  };
}

/** Lets pending promise callbacks run. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}
