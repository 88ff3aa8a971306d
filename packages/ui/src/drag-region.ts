// The frameless window moves when the user drags the title bar: the shell starts the native
// move on a primary mouse-down inside an element carrying its drag attribute, unless the
// nearest such element says "false" or the target sits in a `.no-drag` element. The classes
// also set app-region for engines that read it. These helpers put mark and class together.
import { cn, type ClassValue } from "./utils/cn";

/** Same text as the shell's own constant (checked by a test); the kit does not import the shell. */
export const DRAG_REGION_ATTRIBUTE = "data-norvel-drag-region";

/** Spread on the title bar: `<header {...dragRegionProps("flex h-titlebar")}>`. */
export function dragRegionProps(...className: ClassValue[]) {
  return { className: cn("drag-region", className), [DRAG_REGION_ATTRIBUTE]: "" } as const;
}

/** Spread on the controls (or their group) inside a drag region: they stay clickable. */
export function noDragProps(...className: ClassValue[]) {
  return { className: cn("no-drag", className), [DRAG_REGION_ATTRIBUTE]: "false" } as const;
}
