// Remembers what had the focus when an overlay opened and gives it back when it closes.
import { useLayoutEffect, useRef, type RefObject } from "react";
import { restoreFocus } from "./focus";

export function useFocusReturn(open: boolean, surfaceRef: RefObject<HTMLElement | null>): void {
  const previous = useRef<Element | null>(null);
  useLayoutEffect(() => {
    if (!open) return;
    previous.current = document.activeElement;
    const surface = surfaceRef.current;
    return () => restoreFocus(previous.current, surface);
  }, [open, surfaceRef]);
}
