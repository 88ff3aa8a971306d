// Window dragging from the page, run by the shell in its own script world: a mouse-down of the
// primary button inside an element carrying the drag attribute, outside any `.no-drag` element,
// asks the native side to move the window. A double click is left to the page.
/* exported installDragRegions */
function installDragRegions({ handler }) {
  document.addEventListener(
    "mousedown",
    (e) => {
      if (e.button !== 0 || e.detail > 1) return;
      const t = e.target instanceof Element ? e.target : null;
      if (!t) return;
      const r = t.closest("[data-norvel-drag-region]");
      if (!r || r.getAttribute("data-norvel-drag-region") === "false" || t.closest(".no-drag")) return;
      window.webkit.messageHandlers[handler].postMessage("start");
    },
    true,
  );
}
