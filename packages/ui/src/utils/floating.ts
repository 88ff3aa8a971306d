// Where a floating surface (tooltip, popover, menu) goes next to its anchor, in viewport
// coordinates. Pure arithmetic: the callers measure.

export type Placement = "top" | "bottom" | "left" | "right";
export type Align = "start" | "center" | "end";

export interface AnchorRect {
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly height: number;
}

export interface Size {
  readonly width: number;
  readonly height: number;
}

export interface FloatingOptions {
  placement?: Placement;
  align?: Align;
  offset?: number;
  padding?: number;
  flip?: boolean;
}

export interface FloatingPosition {
  left: number;
  top: number;
  placement: Placement;
}

const OPPOSITE: Record<Placement, Placement> = { top: "bottom", bottom: "top", left: "right", right: "left" };

/** A rectangle without size: the anchor of a context menu opened at the pointer. */
export function pointRect(x: number, y: number): AnchorRect {
  return { left: x, top: y, width: 0, height: 0 };
}

function mainAxis(side: Placement, a: AnchorRect, f: Size, offset: number): number {
  switch (side) {
    case "top":
      return a.top - f.height - offset;
    case "bottom":
      return a.top + a.height + offset;
    case "left":
      return a.left - f.width - offset;
    case "right":
      return a.left + a.width + offset;
  }
}

function fits(side: Placement, at: number, f: Size, view: Size, padding: number): boolean {
  switch (side) {
    case "top":
    case "left":
      return at >= padding;
    case "bottom":
      return at + f.height <= view.height - padding;
    case "right":
      return at + f.width <= view.width - padding;
  }
}

function crossAxis(align: Align, start: number, anchorLength: number, length: number): number {
  if (align === "start") return start;
  if (align === "end") return start + anchorLength - length;
  return start + (anchorLength - length) / 2;
}

// The minimum wins when the surface is larger than the room: its start edge stays visible.
function clamp(value: number, length: number, room: number, padding: number): number {
  return Math.max(padding, Math.min(value, room - length - padding));
}

export function computeFloatingPosition(
  anchor: AnchorRect,
  floating: Size,
  viewport: Size,
  { placement = "bottom", align = "center", offset = 8, padding = 8, flip = true }: FloatingOptions = {},
): FloatingPosition {
  let side = placement;
  let at = mainAxis(side, anchor, floating, offset);
  if (flip && !fits(side, at, floating, viewport, padding)) {
    const other = OPPOSITE[side];
    const otherAt = mainAxis(other, anchor, floating, offset);
    if (fits(other, otherAt, floating, viewport, padding)) {
      side = other;
      at = otherAt;
    }
  }
  const vertical = side === "top" || side === "bottom";
  const cross = vertical
    ? crossAxis(align, anchor.left, anchor.width, floating.width)
    : crossAxis(align, anchor.top, anchor.height, floating.height);
  const left = vertical ? cross : at;
  const top = vertical ? at : cross;
  return {
    left: clamp(left, floating.width, viewport.width, padding),
    top: clamp(top, floating.height, viewport.height, padding),
    placement: side,
  };
}
