// The script the opener facility injects, run in a DOM: which clicked links go to the system
// handler instead of navigating. Usage: node link_script_test.mjs HELPER
import { execFileSync } from "node:child_process";
import assert from "node:assert/strict";
import { JSDOM } from "jsdom";

const script = execFileSync(process.argv[2], ["link-script"], { encoding: "utf8" });
const dom = new JSDOM("<!doctype html><body></body>", { url: "https://app.invalid/index.html", runScripts: "outside-only" });
const { window } = dom;
window.eval(script);

// After the script's own listener: keeps the DOM from trying to navigate for the links left alone.
let preventedByScript = false;
window.addEventListener("click", (e) => {
  preventedByScript = e.defaultPrevented;
  e.preventDefault();
});

const opened = [];
window.addEventListener("norvel-shell:channel", (e) => {
  e.detail({ invoke: async (cmd, args) => opened.push([cmd, args.url]) });
});

const cases = [
  { name: "new-tab link", href: "https://cloud.example.fr/s/x", target: "_blank", click: {}, opens: true },
  { name: "plain link stays to the navigation guard", href: "https://cloud.example.fr/", click: {}, opens: false },
  { name: "ctrl-click", href: "https://cloud.example.fr/", click: { ctrlKey: true }, opens: true },
  { name: "shift-click", href: "http://example.org/", click: { shiftKey: true }, opens: true },
  { name: "meta held", href: "https://cloud.example.fr/", target: "_blank", click: { metaKey: true }, opens: false },
  { name: "alt held", href: "https://cloud.example.fr/", target: "_blank", click: { altKey: true }, opens: false },
  { name: "other button", href: "https://cloud.example.fr/", target: "_blank", click: { button: 1 }, opens: false },
  { name: "mailto", href: "mailto:alice@example.fr", target: "_blank", click: {}, opens: true },
  { name: "tel in capitals", href: "TEL:+33102030405", click: { ctrlKey: true }, opens: true },
  { name: "javascript", href: "javascript:void(0)", target: "_blank", click: {}, opens: false },
  { name: "file", href: "file:///etc/passwd", target: "_blank", click: {}, opens: false },
  { name: "click on a child of the link", href: "https://cloud.example.fr/a", target: "_blank", click: {}, child: true, opens: true },
  { name: "the page handled it first", href: "https://cloud.example.fr/b", target: "_blank", click: {}, prevented: true, opens: false },
];

for (const c of cases) {
  opened.length = 0;
  const a = window.document.createElement("a");
  a.href = c.href;
  if (c.target) a.target = c.target;
  const inner = window.document.createElement("span");
  a.appendChild(inner);
  window.document.body.appendChild(a);
  if (c.prevented) a.addEventListener("click", (e) => e.preventDefault());
  const event = new window.MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...c.click });
  (c.child ? inner : a).dispatchEvent(event);
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(opened.length, c.opens ? 1 : 0, `${c.name}: ${JSON.stringify(opened)}`);
  if (c.opens) {
    assert.deepEqual(opened[0], ["plugin:opener|open_url", a.href], c.name);
    assert.equal(preventedByScript, true, `${c.name}: navigation not prevented`);
  }
  a.remove();
}
console.log(`link script: ${cases.length} cases passed`);
