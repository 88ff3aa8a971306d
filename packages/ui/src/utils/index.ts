export { cn, type ClassValue } from "./cn";
export { focusAfterAction, focusLost, focusScreenStart } from "./focus";
export {
  computeFloatingPosition,
  pointRect,
  type Align,
  type AnchorRect,
  type FloatingOptions,
  type FloatingPosition,
  type Placement,
  type Size,
} from "./floating";
