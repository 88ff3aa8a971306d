// The component kit: primitives, screen patterns, icons and hooks, styled only through the
// design tokens of the global style sheet. It never tests the operating system.
export * from "./utils";
export * from "./primitives";
export * from "./patterns";
export * from "./icons";
export * from "./hooks";
export { DRAG_REGION_ATTRIBUTE, dragRegionProps, noDragProps } from "./drag-region";
