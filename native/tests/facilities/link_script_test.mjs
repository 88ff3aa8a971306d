// The script the opener facility injects, run in a DOM: which clicked links go to the system
// handler instead of navigating. Usage: node link_script_test.mjs HELPER
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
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
  Reflect.construct(e.detail, [{ invoke: async (cmd, args) => opened.push([cmd, args.url]) }]);
});

// The cases the script's own test in the page runner uses, here against its embedded form.
const cases = JSON.parse(readFileSync(new URL("../../shell/scripts/links.cases.json", import.meta.url), "utf8"));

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
