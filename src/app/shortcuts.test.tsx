// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render } from "@testing-library/react";
import { frameShortcuts, matchesCombo, useShortcuts, type FrameShortcutActions } from "./shortcuts";

afterEach(cleanup);

const key = (k: string, code: string, mods: Partial<Record<"ctrl" | "meta" | "shift" | "alt", boolean>> = {}) => ({
  key: k,
  code,
  ctrlKey: !!mods.ctrl,
  metaKey: !!mods.meta,
  shiftKey: !!mods.shift,
  altKey: !!mods.alt,
});

describe("combo matching", () => {
  it.each([
    // A French AZERTY keyboard: the digit row gives & é " ' ( - without Shift.
    { combo: "mod+1", event: key("&", "Digit1", { ctrl: true }), mac: false, expected: true },
    { combo: "mod+2", event: key("é", "Digit2", { ctrl: true }), mac: false, expected: true },
    { combo: "mod+6", event: key("-", "Digit6", { ctrl: true }), mac: false, expected: true },
    { combo: "mod+1", event: key("1", "Digit1", { ctrl: true }), mac: false, expected: true },
    { combo: "mod+1", event: key("1", "Numpad1", { ctrl: true }), mac: false, expected: true },
    { combo: "mod+1", event: key("1", "Digit1", { ctrl: true, shift: true }), mac: false, expected: false },
    { combo: "mod+2", event: key("&", "Digit1", { ctrl: true }), mac: false, expected: false },
    { combo: "mod+k", event: key("k", "KeyK", { ctrl: true }), mac: false, expected: true },
    { combo: "mod+k", event: key("k", "KeyK", { meta: true }), mac: false, expected: false },
    { combo: "mod+k", event: key("k", "KeyK", { meta: true }), mac: true, expected: true },
    { combo: "mod+k", event: key("k", "KeyK", { ctrl: true }), mac: true, expected: false },
    { combo: "mod+shift+a", event: key("A", "KeyQ", { ctrl: true, shift: true }), mac: false, expected: true },
    { combo: "mod+b", event: key("b", "KeyB", { ctrl: true, shift: true }), mac: false, expected: false },
    { combo: "mod+,", event: key(",", "KeyM", { ctrl: true }), mac: false, expected: true },
    { combo: "alt+arrowleft", event: key("ArrowLeft", "ArrowLeft", { alt: true }), mac: false, expected: true },
    { combo: "alt+arrowleft", event: key("ArrowLeft", "ArrowLeft", { alt: true, ctrl: true }), mac: false, expected: false },
    { combo: "ctrl+k", event: key("k", "KeyK", { ctrl: true }), mac: true, expected: true },
    { combo: "/", event: key("/", "Slash"), mac: false, expected: true },
  ])("$combo with $event.key/$event.code (mac $mac)", ({ combo, event, mac, expected }) => {
    expect(matchesCombo(combo, event, mac)).toBe(expected);
  });
});

function Frame({ done, mac = false }: { done: string[]; mac?: boolean }) {
  const actions: FrameShortcutActions = {
    openPalette: () => done.push("palette"),
    toggleAssistant: () => done.push("assistant"),
    toggleSidebar: () => done.push("sidebar"),
    goTo: (m) => done.push(`go:${m}`),
    composeMail: () => done.push("compose"),
    newTask: () => done.push("task"),
    newEvent: () => done.push("event"),
    goBack: () => done.push("back"),
    goForward: () => done.push("forward"),
    askAssistant: () => done.push("ask"),
  };
  useShortcuts(frameShortcuts(actions), mac);
  return <input aria-label="champ" />;
}

describe("the frame's table", () => {
  it("runs the first binding that applies, and only mod+k while typing", () => {
    const done: string[] = [];
    const { getByLabelText } = render(<Frame done={done} />);
    const events = [
      key("k", "KeyK", { ctrl: true }),
      key("&", "Digit1", { ctrl: true }),
      key('"', "Digit3", { ctrl: true }),
      key("-", "Digit6", { ctrl: true }),
      key(",", "KeyM", { ctrl: true }),
      key("N", "KeyN", { ctrl: true, shift: true }),
      key("ArrowRight", "ArrowRight", { alt: true }),
      key("I", "KeyI", { ctrl: true, shift: true }),
    ];
    for (const e of events) fireEvent.keyDown(window, e);
    expect(done).toEqual(["palette", "go:home", "go:cloud", "go:contacts", "go:settings", "compose", "forward", "ask"]);

    done.length = 0;
    const field = getByLabelText("champ");
    fireEvent.keyDown(field, key("b", "KeyB", { ctrl: true }));
    const typed = fireEvent.keyDown(field, key("k", "KeyK", { ctrl: true }));
    expect(done).toEqual(["palette"]);
    expect(typed).toBe(false); // default prevented
  });

  it("on macOS answers command+k and ignores control+k", () => {
    const done: string[] = [];
    render(<Frame done={done} mac />);
    fireEvent.keyDown(window, key("k", "KeyK", { ctrl: true }));
    fireEvent.keyDown(window, key("k", "KeyK", { meta: true }));
    expect(done).toEqual(["palette"]);
  });
});
