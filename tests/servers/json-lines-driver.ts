// The node side of the test drivers that answer the page's native calls with the program's real
// dispatcher over JSON lines (native/tests/dispatch/json_lines_driver.hpp): an invoke function as
// the shell's channel gives one, rejecting with the command's error text and answering raw bytes
// as bytes, and the driver's own requests besides.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import type { NativeArgs, NativeInvoke } from "../../packages/core/src/nextcloud/mail/native";

export interface JsonLinesDriver {
  readonly invoke: NativeInvoke;
  /** One of the driver's own requests ({ drop: […] }, { pick: "…" }), answered like a command. */
  send(request: Record<string, unknown>): Promise<unknown>;
  /** Ends its input and waits for it to exit. */
  stop(): Promise<void>;
}

interface DriverAnswer {
  readonly id?: number;
  readonly ready?: boolean;
  readonly ok?: boolean;
  readonly value?: unknown;
  readonly bytes?: string;
  readonly error?: string;
}

/** Starts `command` (its first word the program) and resolves once it is ready. */
export function startJsonLinesDriver(command: readonly string[]): Promise<JsonLinesDriver> {
  const name = command.find((word) => word.includes("_driver"))?.split("/").at(-1) ?? command[0]!;
  const child = spawn(command[0]!, command.slice(1), { stdio: ["pipe", "pipe", "inherit"] });
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  let next = 1;
  const send = (request: Record<string, unknown>) =>
    new Promise<unknown>((resolve, reject) => {
      const id = next++;
      pending.set(id, { resolve, reject });
      child.stdin.write(`${JSON.stringify({ id, ...request })}\n`);
    });
  const exited = new Promise<void>((resolve) => child.on("exit", () => resolve()));
  return new Promise((resolve, reject) => {
    child.on("error", reject);
    void exited.then(() => {
      for (const call of pending.values()) call.reject(`${name} s’est arrêté`);
      reject(new Error(`${name} s’est arrêté avant d’être prêt`));
    });
    createInterface({ input: child.stdout }).on("line", (line) => {
      const answer = JSON.parse(line) as DriverAnswer;
      if (answer.ready) {
        resolve({
          invoke: (<T,>(command: string, args?: NativeArgs) => send({ command, args: args ?? {} }) as Promise<T>) as NativeInvoke,
          send,
          stop: () => {
            if (child.exitCode === null && !child.stdin.writableEnded) child.stdin.end();
            return exited;
          },
        });
        return;
      }
      const call = answer.id === undefined ? undefined : pending.get(answer.id);
      if (!call) return;
      pending.delete(answer.id!);
      if (!answer.ok) call.reject(answer.error);
      else call.resolve(answer.bytes !== undefined ? new Uint8Array(Buffer.from(answer.bytes, "base64")) : answer.value);
    });
  });
}
