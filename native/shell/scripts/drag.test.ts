// @vitest-environment jsdom
// The window-drag script: which mouse-downs ask the native side to move the window.
import { beforeAll, describe, expect, it } from "vitest";
import dragScript from "./drag.js?raw";
import { installScript } from "./install";

const posted: unknown[] = [];

beforeAll(() => {
  Object.defineProperty(window, "webkit", {
    configurable: true,
    value: { messageHandlers: { glisser: { postMessage: (m: unknown) => posted.push(m) } } },
  });
  installScript(dragScript, "installDragRegions", { handler: "glisser" });
  document.body.innerHTML = `
    <header data-norvel-drag-region>
      <span id="title">Titre</span>
      <button class="no-drag" id="button"><b id="inside-button">x</b></button>
      <div data-norvel-drag-region="false"><span id="switched-off">y</span></div>
    </header>
    <main id="outside">z</main>`;
});

const cases = [
  { name: "the region itself", target: "header", moves: true },
  { name: "a child of the region", target: "#title", moves: true },
  { name: "a double click", target: "#title", event: { detail: 2 }, moves: false },
  { name: "another button", target: "#title", event: { button: 2 }, moves: false },
  { name: "inside a .no-drag element", target: "#inside-button", moves: false },
  { name: "below a region switched off", target: "#switched-off", moves: false },
  { name: "outside any region", target: "#outside", moves: false },
];

describe("the window-drag script", () => {
  it.each(cases)("$name", (c) => {
    posted.length = 0;
    document
      .querySelector(c.target)!
      .dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0, detail: 1, ...c.event }));
    expect(posted).toEqual(c.moves ? ["start"] : []);
  });
});
