import { afterEach, describe, expect, it } from "vitest";

import { describeFilesForUpload, listenToFileDrops, statFilePaths } from "./file-drop";
import { revealWindow } from "./reveal";
import { setShellBridge, type DragDropEvent, type ShellBridge } from "./shell-bridge";

const FOLDER_ERROR = "« Photos » est un dossier. Déposez des fichiers, pas des dossiers.";

interface Call {
  command: string;
  args: Record<string, unknown>;
}

// A stand-in for the native side over a few files: what the page may ask and what it gets.
function fakeShell(inside = true) {
  const contents: Record<string, string> = { "/home/u/a.txt": "abcdefghijklmnopqrstuvwxyz", "/home/u/b.pdf": "%PDF" };
  const times: Record<string, number | null> = { "/home/u/a.txt": 1_700_000_000_123, "/home/u/b.pdf": null };
  const calls: Call[] = [];
  const listeners = new Set<(event: DragDropEvent) => void>();
  let failListen = false;
  const bridge: ShellBridge = {
    isInsideShell: () => inside,
    async invoke(command, args) {
      calls.push({ command, args });
      const path = String(args.path);
      if (command === "file_info_for_upload") {
        if (path.endsWith("Photos")) throw FOLDER_ERROR;
        const content = contents[path];
        if (content === undefined) throw "Ce fichier n’a pas été choisi dans NorvelSuite.";
        return { name: path.split("/").pop(), size: content.length, modified_at: times[path] };
      }
      if (command === "read_file_chunk") {
        const bytes = new TextEncoder().encode(contents[path] ?? "");
        const offset = Number(args.offset);
        return bytes.slice(offset, offset + Number(args.length)).buffer;
      }
      if (command === "ready_to_show") throw "fenêtre absente";
      throw `commande inconnue ${command}`;
    },
    async onDragDrop(handler) {
      if (failListen) throw new Error("pas d’écoute");
      listeners.add(handler);
      return () => listeners.delete(handler);
    },
  };
  return {
    bridge,
    calls,
    listeners,
    failListening: () => {
      failListen = true;
    },
  };
}

async function text(blob: Blob | Promise<Blob>): Promise<string> {
  return (await blob).text();
}

afterEach(() => setShellBridge(undefined));

describe("outside the shell", () => {
  it("answers empty lists and no-ops without calling anything", async () => {
    const shell = fakeShell(false);
    setShellBridge(shell.bridge);
    expect(await describeFilesForUpload(["/home/u/a.txt"])).toEqual([]);
    expect(await statFilePaths(["/home/u/a.txt"])).toEqual([]);
    const stop = await listenToFileDrops({ onDrop: () => {} });
    stop();
    await revealWindow();
    expect(shell.calls).toEqual([]);
    expect(shell.listeners.size).toBe(0);
  });
});

describe("describeFilesForUpload", () => {
  it("reports each failure once and keeps the other files in order", async () => {
    const shell = fakeShell();
    setShellBridge(shell.bridge);
    const errors: string[] = [];
    const files = await describeFilesForUpload(["/home/u/a.txt", "/home/u/Photos", "/home/u/b.pdf"], (m) =>
      errors.push(m),
    );
    expect(errors).toEqual([FOLDER_ERROR]);
    expect(files.map((f) => [f.name, f.size, f.lastModified])).toEqual([
      ["a.txt", 26, 1_700_000_000_123],
      ["b.pdf", 4, undefined], // modified before 1970: left unset
    ]);
    expect("lastModified" in files[1]!).toBe(false);
    expect(shell.calls.map((c) => c.args.path)).toEqual(["/home/u/a.txt", "/home/u/Photos", "/home/u/b.pdf"]);
  });

  it("slices ask only for the bytes the file holds", async () => {
    const shell = fakeShell();
    setShellBridge(shell.bridge);
    const [file] = await describeFilesForUpload(["/home/u/a.txt"]);
    shell.calls.length = 0;
    const cases: Array<{ start: number; end: number; expected: string; call?: { offset: number; length: number } }> = [
      { start: 10, end: 10, expected: "" },
      { start: 26, end: 126, expected: "" },
      { start: 30, end: 40, expected: "" },
      { start: 5, end: 15, expected: "fghijklmno", call: { offset: 5, length: 10 } },
      { start: 20, end: 500, expected: "uvwxyz", call: { offset: 20, length: 6 } },
    ];
    for (const c of cases) {
      shell.calls.length = 0;
      expect(await text(file!.slice(c.start, c.end)), `${c.start}-${c.end}`).toBe(c.expected);
      expect(shell.calls, `${c.start}-${c.end}`).toEqual(
        c.call ? [{ command: "read_file_chunk", args: { path: "/home/u/a.txt", ...c.call } }] : [],
      );
    }
    expect(await text(file!.slice())).toBe("abcdefghijklmnopqrstuvwxyz");
  });
});

describe("statFilePaths", () => {
  it("keeps the given path and drops failures silently", async () => {
    setShellBridge(fakeShell().bridge);
    expect(await statFilePaths(["/home/u/b.pdf", "/nulle/part", "/home/u/a.txt"])).toEqual([
      { name: "b.pdf", path: "/home/u/b.pdf", size: 4 },
      { name: "a.txt", path: "/home/u/a.txt", size: 26 },
    ]);
  });
});

describe("listenToFileDrops", () => {
  it("turns the shell's drag events into the handlers' calls", async () => {
    const shell = fakeShell();
    setShellBridge(shell.bridge);
    const seen: string[] = [];
    const drops: string[][] = [];
    const stop = await listenToFileDrops({
      onEnter: () => seen.push("enter"),
      onLeave: () => seen.push("leave"),
      onError: (m) => seen.push(`error ${m}`),
      onDrop: (files) => drops.push(files.map((f) => f.name)),
    });
    const fire = (event: DragDropEvent) => shell.listeners.forEach((handler) => handler(event));
    const at = { x: 0, y: 0 };
    fire({ type: "enter", paths: ["/home/u/a.txt"], position: at });
    fire({ type: "over", position: at });
    fire({ type: "leave" });
    fire({ type: "drop", paths: ["/home/u/a.txt", "/home/u/Photos", "/home/u/b.pdf"], position: at });
    await waitUntil(() => drops.length === 1);
    expect(seen).toEqual(["enter", "enter", "leave", "leave", `error ${FOLDER_ERROR}`]);
    expect(drops).toEqual([["a.txt", "b.pdf"]]);

    fire({ type: "drop", paths: ["/home/u/Photos"], position: at });
    await waitUntil(() => seen.length === 7);
    expect(drops).toHaveLength(1); // nothing described: no onDrop

    stop();
    expect(shell.listeners.size).toBe(0);
  });

  it("answers a function that does nothing when it cannot subscribe", async () => {
    const shell = fakeShell();
    shell.failListening();
    setShellBridge(shell.bridge);
    const stop = await listenToFileDrops({ onDrop: () => {} });
    expect(() => stop()).not.toThrow();
  });
});

describe("revealWindow", () => {
  it("asks the native side to show the window and swallows its failure", async () => {
    const shell = fakeShell();
    setShellBridge(shell.bridge);
    await expect(revealWindow()).resolves.toBeUndefined();
    expect(shell.calls).toEqual([{ command: "ready_to_show", args: {} }]);
  });
});

async function waitUntil(done: () => boolean): Promise<void> {
  for (let i = 0; i < 100 && !done(); i++) await new Promise((r) => setTimeout(r, 5));
  expect(done()).toBe(true);
}
