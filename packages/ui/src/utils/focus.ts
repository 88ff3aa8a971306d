// Focus helpers of the overlays: which elements Tab can reach, and the trap that keeps Tab
// inside a dialog or popover.

const CANDIDATES = [
  "a[href]",
  "button",
  "input:not([type=hidden])",
  "select",
  "textarea",
  "[tabindex]",
  "[contenteditable='true']",
].join(",");

function isDisabled(el: HTMLElement): boolean {
  return (el as HTMLButtonElement).disabled === true || el.getAttribute("aria-disabled") === "true";
}

function isHidden(el: HTMLElement, container: HTMLElement): boolean {
  if (el.closest("[aria-hidden='true']") && container.contains(el.closest("[aria-hidden='true']"))) return true;
  if (el === document.activeElement) return false;
  return el.offsetWidth === 0 && el.offsetHeight === 0 && el.getClientRects().length === 0;
}

export function getFocusableElements(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(CANDIDATES)).filter(
    // A tab index of -1 (roving items, the surface itself) is out of Tab's reach, whatever the tag.
    (el) => el.tabIndex >= 0 && el.getAttribute("tabindex") !== "-1" && !isDisabled(el) && !isHidden(el, container),
  );
}

export function trapTabKey(event: KeyboardEvent | { key: string; shiftKey: boolean; preventDefault(): void }, container: HTMLElement): void {
  if (event.key !== "Tab") return;
  const focusable = getFocusableElements(container);
  const first = focusable[0];
  const last = focusable[focusable.length - 1];
  if (first === undefined || last === undefined) {
    event.preventDefault();
    return;
  }
  const active = document.activeElement;
  const inside = active instanceof Node && container.contains(active);
  if (event.shiftKey) {
    if (!inside || active === first || active === container) {
      event.preventDefault();
      last.focus();
    }
  } else if (!inside || active === last) {
    event.preventDefault();
    first.focus();
  }
}

// Whether the user's last gesture came from the keyboard (a key) or a pointer (a press).
let clavier = false;
if (typeof document !== "undefined") {
  document.addEventListener("keydown", () => (clavier = true), { capture: true, passive: true });
  document.addEventListener("pointerdown", () => (clavier = false), { capture: true, passive: true });
}

/**
 * Gives the focus to `element` in place of a control that an action took away (a row that left, a
 * button gone with its panel): its ring shows when that action came from the keyboard, as it would
 * have had the user moved there by Tab, and not after a click.
 */
export function focusAfterAction(element: HTMLElement): void {
  element.focus({ focusVisible: clavier } as FocusOptions);
}

/** Whether the focus is nowhere a user can act from: on the body, or on an element gone from the page. */
export function focusLost(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || !active.isConnected;
}

/**
 * Puts the focus at the start of the screen shown: the main landmark's first-level heading (made
 * focusable from script only), else its first control unless `headingOnly`. Answers whether there was one.
 */
export function focusScreenStart(headingOnly = false): boolean {
  const main = document.querySelector("main");
  if (!main) return false;
  const heading = Array.from(main.querySelectorAll<HTMLElement>("h1")).find((h) => !h.closest("[hidden], [aria-hidden='true'], [inert]"));
  const target = heading ?? (headingOnly ? undefined : getFocusableElements(main)[0]);
  if (!target) return false;
  if (target === heading && !heading.hasAttribute("tabindex")) heading.setAttribute("tabindex", "-1");
  target.focus();
  return document.activeElement === target;
}

/** Gives the focus back on closing, unless the user has meanwhile put it somewhere else. When
 * what had it is gone (its screen was left meanwhile), the focus goes to the start of the screen. */
export function restoreFocus(previous: Element | null, surface: HTMLElement | null): void {
  const active = document.activeElement;
  const lost = focusLost() || (surface !== null && active !== null && surface.contains(active));
  if (!lost) return;
  if (previous instanceof HTMLElement && previous.isConnected && previous !== document.body) previous.focus();
  else focusScreenStart();
}
