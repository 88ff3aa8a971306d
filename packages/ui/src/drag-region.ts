// The frameless window moves when the user drags an element marked with data-drag-region:
// the shell starts the native move on a primary mouse-down there. "no-drag" on a control
// inside such an element keeps it clickable. The utility classes serve engines that read
// app-region; the helpers below put class and mark together so neither is forgotten.
import { cn, type ClassValue } from "./utils/cn";

export const DRAG_REGION_ATTRIBUTE = "data-drag-region";

/** Spread on the title bar: `<header {...dragRegionProps("h-titlebar flex")}>`. */
export function dragRegionProps(...className: ClassValue[]) {
  return { className: cn("drag-region", className), [DRAG_REGION_ATTRIBUTE]: "drag" } as const;
}

/** Spread on a control or group inside a drag region. */
export function noDragProps(...className: ClassValue[]) {
  return { className: cn("no-drag", className), [DRAG_REGION_ATTRIBUTE]: "no-drag" } as const;
}

const INTERACTIVE = "button, a[href], input, select, textarea, [contenteditable='true'], [role='button']";

/** Whether a mouse-down on this element should move the window: the nearest mark decides. */
export function startsWindowDrag(target: Element | null): boolean {
  const marked = target?.closest(`[${DRAG_REGION_ATTRIBUTE}]`);
  if (!marked || marked.getAttribute(DRAG_REGION_ATTRIBUTE) === "no-drag") return false;
  // A control inside the bar stays a control even when nobody marked it no-drag.
  const control = target?.closest(INTERACTIVE);
  return !control || !marked.contains(control);
}
