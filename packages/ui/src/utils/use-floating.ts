// Keeps a fixed floating surface next to its anchor while scrolling (inner containers too),
// resizing, or when the surface or the anchor changes size.
import { useCallback, useLayoutEffect, useState, type RefObject } from "react";
import { computeFloatingPosition, type AnchorRect, type FloatingOptions, type FloatingPosition } from "./floating";

export type FloatingAnchor = HTMLElement | AnchorRect | null | undefined;

export function anchorElement(anchor: FloatingAnchor): HTMLElement | null {
  return typeof HTMLElement !== "undefined" && anchor instanceof HTMLElement ? anchor : null;
}

function anchorRect(anchor: FloatingAnchor): AnchorRect | null {
  if (!anchor) return null;
  const el = anchorElement(anchor);
  return el ? el.getBoundingClientRect() : (anchor as AnchorRect);
}

export function useFloating(
  open: boolean,
  anchor: FloatingAnchor,
  surfaceRef: RefObject<HTMLElement | null>,
  { placement, align, offset, padding, flip }: FloatingOptions,
): FloatingPosition | null {
  const [position, setPosition] = useState<FloatingPosition | null>(null);

  const update = useCallback(() => {
    const surface = surfaceRef.current;
    const rect = anchorRect(anchor);
    if (!surface || !rect) return;
    const next = computeFloatingPosition(
      rect,
      { width: surface.offsetWidth, height: surface.offsetHeight },
      { width: window.innerWidth, height: window.innerHeight },
      { placement, align, offset, padding, flip },
    );
    setPosition((prev) =>
      prev && prev.left === next.left && prev.top === next.top && prev.placement === next.placement ? prev : next,
    );
  }, [anchor, surfaceRef, placement, align, offset, padding, flip]);

  useLayoutEffect(() => {
    if (!open) {
      setPosition(null);
      return;
    }
    update();
    window.addEventListener("scroll", update, true);
    window.addEventListener("resize", update);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(update);
    if (surfaceRef.current) observer?.observe(surfaceRef.current);
    const el = anchorElement(anchor);
    if (el) observer?.observe(el);
    return () => {
      window.removeEventListener("scroll", update, true);
      window.removeEventListener("resize", update);
      observer?.disconnect();
    };
  }, [open, update, anchor, surfaceRef]);

  return position;
}

/**
 * Off screen and transparent until the first position is known: no flash at 0,0. The place never
 * transitions: with reduced motion every element gets a short transition duration, which would
 * otherwise carry the surface from the off-screen spot over a frame and have it measured there.
 */
export function floatingStyle(position: FloatingPosition | null): React.CSSProperties {
  return position
    ? { position: "fixed", left: position.left, top: position.top, transitionProperty: "none" }
    : { position: "fixed", left: -9999, top: -9999, opacity: 0, transitionProperty: "none" };
}
