// Keyframes the style sheet does not carry (only the progress bar runs them): injected once.

const CSS = "@keyframes norvel-progress-indeterminate{from{transform:translateX(-100%)}to{transform:translateX(340%)}}";

export function ensureExtraKeyframes(): void {
  if (typeof document === "undefined") return;
  if (document.querySelector("style[data-norvel-keyframes]")) return;
  const style = document.createElement("style");
  style.setAttribute("data-norvel-keyframes", "");
  style.textContent = CSS;
  document.head.appendChild(style);
}
