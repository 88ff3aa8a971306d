// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CHANNEL_REQUEST_EVENT, OUTSIDE_SHELL_TEXT, PAGE_EVENT, SHELL_MARKER, invoke, isInsideShell, resetChannelForTests } from "./core";
import { emit, listen, once } from "./event";
import { getCurrentWindow, type DragDropEvent } from "./window";

type Call = { cmd: string; args: unknown };

// Stands in for the channel script: the marker, and the channel handed over on request.
function installFakeShell(answer: (call: Call) => Promise<unknown>): { calls: Call[]; remove: () => void } {
  const calls: Call[] = [];
  (globalThis as Record<string, unknown>)[SHELL_MARKER] = true;
  const onRequest = (e: Event) => {
    const give = (e as CustomEvent<unknown>).detail;
    if (typeof give === "function")
      Reflect.construct(give, [{
        invoke: (cmd: string, args?: unknown) => {
          const call = { cmd, args };
          calls.push(call);
          return answer(call);
        },
      }]);
  };
  window.addEventListener(CHANNEL_REQUEST_EVENT, onRequest);
  return {
    calls,
    remove: () => {
      window.removeEventListener(CHANNEL_REQUEST_EVENT, onRequest);
      delete (globalThis as Record<string, unknown>)[SHELL_MARKER];
    },
  };
}

function nativeEvent(event: string, payload: unknown): void {
  window.dispatchEvent(new CustomEvent(PAGE_EVENT, { detail: { event, payload } }));
}

beforeEach(() => resetChannelForTests());

describe("outside the shell", () => {
  it("reports no shell and refuses every call with its text", async () => {
    expect(isInsideShell()).toBe(false);
    await expect(invoke("platform_info")).rejects.toBe(OUTSIDE_SHELL_TEXT);
  });

  it("is not fooled by a marker that is not exactly true", async () => {
    (globalThis as Record<string, unknown>)[SHELL_MARKER] = "true";
    try {
      expect(isInsideShell()).toBe(false);
    } finally {
      delete (globalThis as Record<string, unknown>)[SHELL_MARKER];
    }
  });
});

describe("inside the shell", () => {
  let shell: ReturnType<typeof installFakeShell>;
  afterEach(() => shell.remove());

  it("passes name and arguments through and hands back the answer or the error text", async () => {
    shell = installFakeShell(async (c) => {
      if (c.cmd === "boom") throw "La commande « boom » est introuvable.";
      return { echoed: c.args };
    });
    expect(isInsideShell()).toBe(true);
    await expect(invoke("set_unread_badge", { count: 2 })).resolves.toEqual({ echoed: { count: 2 } });
    await expect(invoke("boom")).rejects.toBe("La commande « boom » est introuvable.");
    expect(shell.calls.map((c) => c.cmd)).toEqual(["set_unread_badge", "boom"]);
  });

  it("addresses the window facility for the current window", async () => {
    shell = installFakeShell(async (c) => (c.cmd === "plugin:window|is_maximized" ? true : null));
    const w = getCurrentWindow();
    await w.setTitle("Boîte de réception");
    await w.startDragging();
    await expect(w.isMaximized()).resolves.toBe(true);
    expect(shell.calls).toEqual([
      { cmd: "plugin:window|set_title", args: { label: "main", value: "Boîte de réception" } },
      { cmd: "plugin:window|start_dragging", args: { label: "main" } },
      { cmd: "plugin:window|is_maximized", args: { label: "main" } },
    ]);
  });

  it("emits through the event facility", async () => {
    shell = installFakeShell(async () => null);
    await emit("norvel://ping", { n: 1 });
    expect(shell.calls).toEqual([{ cmd: "plugin:event|emit", args: { event: "norvel://ping", payload: { n: 1 } } }]);
  });
});

describe("events", () => {
  it("delivers to the listeners of the event only, until they stop", async () => {
    const got: unknown[] = [];
    const stop = await listen<string>("norvel://tray-action", (e) => got.push(e.payload));
    const other = await listen("norvel://close-requested", () => got.push("closed"));
    nativeEvent("norvel://tray-action", "new_mail");
    nativeEvent("norvel://close-requested", null);
    stop();
    nativeEvent("norvel://tray-action", "search");
    other();
    expect(got).toEqual(["new_mail", "closed"]);
  });

  it("keeps delivering when one listener throws", async () => {
    const got: string[] = [];
    const errors: unknown[] = [];
    const onError = (e: ErrorEvent) => {
      errors.push(e.error);
      e.preventDefault();
    };
    window.addEventListener("error", onError);
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const a = await listen("norvel://x", () => {
      throw new Error("écouteur défaillant");
    });
    const b = await listen("norvel://x", () => got.push("b"));
    nativeEvent("norvel://x", null);
    expect(got).toEqual(["b"]);
    // Surfaced either as a page error or on the console, whichever the environment offers.
    expect(errors.length + consoleError.mock.calls.length).toBe(1);
    consoleError.mockRestore();
    a();
    b();
    window.removeEventListener("error", onError);
  });

  it("once stops after the first event; malformed details are ignored", async () => {
    const got: unknown[] = [];
    await once<number>("norvel://n", (e) => got.push(e.payload));
    window.dispatchEvent(new CustomEvent(PAGE_EVENT, { detail: "norvel://n" }));
    nativeEvent("norvel://n", 1);
    nativeEvent("norvel://n", 2);
    expect(got).toEqual([1]);
  });

  it("refuses an event name the shell would refuse", async () => {
    await expect(listen("bad name!", () => undefined)).rejects.toThrow("Nom d’évènement invalide");
  });

  it("turns the shell's drag events into one drag-and-drop stream", async () => {
    const seen: DragDropEvent[] = [];
    const stop = await getCurrentWindow().onDragDropEvent((e) => seen.push(e));
    nativeEvent("shell://drag-enter", { paths: ["/tmp/a.pdf"], position: { x: 3, y: 4 } });
    nativeEvent("shell://drag-over", { position: { x: 5, y: 6 } });
    nativeEvent("shell://drag-drop", { paths: ["/tmp/a.pdf", 7], position: { x: 5, y: 6 } });
    nativeEvent("shell://drag-leave", null);
    stop();
    nativeEvent("shell://drag-leave", null);
    expect(seen).toEqual([
      { type: "enter", paths: ["/tmp/a.pdf"], position: { x: 3, y: 4 } },
      { type: "over", position: { x: 5, y: 6 } },
      { type: "drop", paths: ["/tmp/a.pdf"], position: { x: 5, y: 6 } },
      { type: "leave" },
    ]);
  });
});
