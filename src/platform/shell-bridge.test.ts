// @vitest-environment jsdom
import { resetChannelForTests } from "@norvel/shell/core";
import { afterEach, describe, expect, it } from "vitest";

import { describeFilesForUpload, listenToFileDrops } from "./file-drop";
import { revealWindow } from "./reveal";
import { setShellBridge, shellBridge } from "./shell-bridge";

// What the shell's channel script does in the top frame, with a table of answers.
function installChannelScript(answers: Record<string, unknown>) {
  const calls: Array<[string, unknown]> = [];
  Object.defineProperty(window, "__NORVEL_SHELL__", { value: true, configurable: true });
  const channel = Object.freeze({
    invoke: async (command: string, args: unknown) => {
      calls.push([command, args]);
      if (!(command in answers)) throw `La commande « ${command} » est introuvable.`;
      return answers[command];
    },
  });
  const onRequest = (e: Event) => {
    const detail: unknown = (e as CustomEvent<unknown>).detail;
    if (typeof detail === "function") detail(channel);
  };
  window.addEventListener("norvel-shell:channel", onRequest);
  return {
    calls,
    emit: (event: string, payload: unknown) =>
      window.dispatchEvent(new CustomEvent("norvel-shell:event", { detail: { event, payload } })),
    remove: () => {
      window.removeEventListener("norvel-shell:channel", onRequest);
      Reflect.deleteProperty(window, "__NORVEL_SHELL__");
    },
  };
}

afterEach(() => {
  setShellBridge(undefined);
  resetChannelForTests();
});

describe("through the shell's page-side package", () => {
  it("is not the shell without the marker", async () => {
    expect(await shellBridge()).toBeNull();
    await revealWindow();
  });

  it("invokes through the channel and hears events of one name only", async () => {
    const shell = installChannelScript({
      ready_to_show: null,
      file_info_for_upload: { name: "a.txt", size: 3, modified_at: 5 },
    });
    try {
      await revealWindow();
      const [file] = await describeFilesForUpload(["/tmp/a.txt"]);
      expect(file?.name).toBe("a.txt");
      expect(shell.calls).toEqual([
        ["ready_to_show", {}],
        ["file_info_for_upload", { path: "/tmp/a.txt" }],
      ]);

      const seen: string[] = [];
      const stop = await listenToFileDrops({ onEnter: () => seen.push("enter"), onDrop: () => {} });
      shell.emit("shell://drag-enter", { paths: [], position: { x: 0, y: 0 } });
      shell.emit("norvel://tray-action", "new_mail");
      stop();
      shell.emit("shell://drag-enter", { paths: [], position: { x: 0, y: 0 } });
      expect(seen).toEqual(["enter"]);
    } finally {
      shell.remove();
    }
  });
});
