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

/** Gives the focus back on closing, unless the user has meanwhile put it somewhere else. */
export function restoreFocus(previous: Element | null, surface: HTMLElement | null): void {
  const active = document.activeElement;
  const lost = active === null || active === document.body || (surface !== null && surface.contains(active));
  if (lost && previous instanceof HTMLElement && previous.isConnected) previous.focus();
}
