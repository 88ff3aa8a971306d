// What the shell's channel script does in the top frame, for page tests run in jsdom: the marker,
// the channel handed over on request, a table of answers and the calls received.

/** An answer, or a function of the call's arguments that answers or throws the command's error text. */
export type ChannelAnswer = unknown | ((args: unknown) => unknown);

export interface InstalledChannel {
  readonly calls: Array<[string, unknown]>;
  emit(event: string, payload: unknown): void;
  remove(): void;
}

export function installChannelScript(
  answers: Record<string, unknown>,
  options: { readonly callable?: boolean } = {},
): InstalledChannel {
  const calls: Array<[string, unknown]> = [];
  Object.defineProperty(window, "__NORVEL_SHELL__", { value: true, configurable: true });
  const channel = Object.freeze({
    invoke: async (command: string, args: unknown) => {
      calls.push([command, args]);
      if (!(command in answers)) throw `La commande « ${command} » est introuvable.`;
      const answer = answers[command];
      return options.callable && typeof answer === "function" ? (answer as (a: unknown) => unknown)(args) : answer;
    },
  });
  const onRequest = (e: Event) => {
    const detail: unknown = (e as CustomEvent<unknown>).detail;
    if (typeof detail === "function") Reflect.construct(detail, [channel]);
  };
  window.addEventListener("norvel-shell:channel", onRequest);
  return {
    calls,
    emit: (event, payload) => window.dispatchEvent(new CustomEvent("norvel-shell:event", { detail: { event, payload } })),
    remove: () => {
      window.removeEventListener("norvel-shell:channel", onRequest);
      Reflect.deleteProperty(window, "__NORVEL_SHELL__");
    },
  };
}
