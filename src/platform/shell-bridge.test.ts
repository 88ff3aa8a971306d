// @vitest-environment jsdom
import { resetChannelForTests } from "@norvel/shell/core";
import { afterEach, describe, expect, it } from "vitest";

import { describeFilesForUpload, listenToFileDrops } from "./file-drop";
import { revealWindow } from "./reveal";
import { installChannelScript } from "./channel-script.testkit";
import { setShellBridge, shellBridge } from "./shell-bridge";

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
