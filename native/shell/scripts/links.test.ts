// @vitest-environment jsdom
// The link handler script: which clicked links go to the system's handler instead of
// navigating.
import { beforeAll, describe, expect, it } from "vitest";
import linksScript from "./links.js?raw";
import { installScript } from "./install";
import linkCases from "./links.cases.json";

const requestEvent = "norvel-shell:channel";
const opened: [string, string][] = [];
let preventedByScript = false;

beforeAll(() => {
  installScript(linksScript, "installLinkHandler", { requestEvent });
  // After the script's own listener: keeps the DOM from trying to navigate for links left alone.
  window.addEventListener("click", (e) => {
    preventedByScript = e.defaultPrevented;
    e.preventDefault();
  });
  window.addEventListener(requestEvent, (e) => {
    const Receiver = (
      e as CustomEvent<new (c: { invoke: (cmd: string, args: { url: string }) => Promise<void> }) => unknown>
    ).detail;
    new Receiver({ invoke: async (cmd, args) => void opened.push([cmd, args.url]) });
  });
});

interface LinkCase {
  name: string;
  href: string;
  target?: string;
  click: MouseEventInit;
  child?: boolean;
  prevented?: boolean;
  opens: boolean;
}
const cases: LinkCase[] = linkCases;

describe("the link handler script", () => {
  it.each(cases)("$name", async (c) => {
    opened.length = 0;
    const a = document.createElement("a");
    a.href = c.href;
    if (c.target) a.target = c.target;
    const inner = document.createElement("span");
    a.appendChild(inner);
    document.body.appendChild(a);
    if (c.prevented) a.addEventListener("click", (e) => e.preventDefault());
    (c.child ? inner : a).dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...c.click }));
    await new Promise((r) => setTimeout(r, 0));
    expect(opened).toEqual(c.opens ? [["plugin:opener|open_url", a.href]] : []);
    if (c.opens) expect(preventedByScript).toBe(true);
    a.remove();
  });
});
