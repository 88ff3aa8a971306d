// @vitest-environment jsdom
// The ring of a focus given back after an action: shown when the action came from the keyboard.
import { describe, expect, it, vi } from "vitest";
import { focusAfterAction } from "./focus";

describe("focusAfterAction", () => {
  it.each([
    { gestures: ["keydown"], ring: true },
    { gestures: ["pointerdown"], ring: false },
    { gestures: ["pointerdown", "keydown"], ring: true },
    { gestures: ["keydown", "pointerdown"], ring: false },
  ])("after $gestures asks for the ring: $ring", ({ gestures, ring }) => {
    const button = document.body.appendChild(document.createElement("button"));
    for (const gesture of gestures) document.body.dispatchEvent(new Event(gesture, { bubbles: true }));
    const focus = vi.spyOn(button, "focus");
    focusAfterAction(button);
    expect(focus).toHaveBeenCalledWith({ focusVisible: ring });
    expect(document.activeElement).toBe(button);
    button.remove();
  });
});
