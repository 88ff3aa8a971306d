// Clicked links that leave for the system's handler (a new-tab link, or a plain one with Ctrl or
// Shift held), run by the shell before the page. It asks the channel for itself at click time,
// as the page-side package does (with a class the channel script constructs); other links stay to
// the window's navigation guard.
/* exported installLinkHandler */
function installLinkHandler({ requestEvent }) {
  const ok = /^(https?|mailto|tel):/i;
  const ask = (receiver) => window.dispatchEvent(new CustomEvent(requestEvent, { detail: receiver }));
  window.addEventListener(
    "click",
    (e) => {
      if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
      const a = e.target instanceof Element ? e.target.closest("a[href]") : null;
      if (!a) return;
      const url = a.href;
      if (!ok.test(url)) return;
      if (a.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
      e.preventDefault();
      ask(
        class {
          constructor(c) {
            c.invoke("plugin:opener|open_url", { url }).catch(() => {});
          }
        },
      );
    },
    false,
  );
}
