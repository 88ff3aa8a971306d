// The frameless window moves when the user drags an element marked with data-drag-region:
// the shell starts the native move on a primary mouse-down there. "no-drag" on a control
// inside such an element keeps it clickable. The classes serve engines that read app-region.

export const DRAG_REGION_ATTRIBUTE = "data-drag-region";

/** Spread on the title bar: `<header {...DRAG_REGION}>`. */
export const DRAG_REGION = { className: "drag-region", [DRAG_REGION_ATTRIBUTE]: "drag" } as const;

/** Spread on a control inside a drag region. */
export const NO_DRAG = { className: "no-drag", [DRAG_REGION_ATTRIBUTE]: "no-drag" } as const;

const INTERACTIVE = "button, a[href], input, select, textarea, [contenteditable='true'], [role='button']";

/** Whether a mouse-down on this element should move the window: the nearest mark decides. */
export function startsWindowDrag(target: Element | null): boolean {
  const marked = target?.closest(`[${DRAG_REGION_ATTRIBUTE}]`);
  if (!marked || marked.getAttribute(DRAG_REGION_ATTRIBUTE) === "no-drag") return false;
  // A control inside the bar stays a control even when nobody marked it no-drag.
  const control = target?.closest(INTERACTIVE);
  return !control || !marked.contains(control);
}
