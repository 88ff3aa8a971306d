// Whether an element has come within a margin of what shows it: once it has, it stays visible for
// good, so a tile scrolled past keeps its picture and never loads it twice. The margin is taken
// around the nearest scrolling container, since that one clips the element before the viewport
// could see it coming.
import { useCallback, useEffect, useRef, useState } from "react";

export const MARGE_DEFAUT = 600;

export interface VisibleBientot {
  readonly ref: (element: Element | null) => void;
  readonly visible: boolean;
}

/** The nearest ancestor that scrolls vertically, else null (the viewport). */
export function scrollingAncestor(element: Element): Element | null {
  for (let node = element.parentElement; node !== null; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === "auto" || overflowY === "scroll" || overflowY === "overlay") return node;
  }
  return null;
}

export function useVisibleBientot(marge = MARGE_DEFAUT): VisibleBientot {
  const [visible, setVisible] = useState(false);
  const [element, setElement] = useState<Element | null>(null);
  const seen = useRef(false);

  useEffect(() => {
    if (element === null || seen.current) return;
    // Without the facility nothing would ever load: better everything at once than nothing.
    if (typeof IntersectionObserver === "undefined") {
      seen.current = true;
      setVisible(true);
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (!entries.some((entry) => entry.isIntersecting)) return;
        seen.current = true;
        setVisible(true);
        observer.disconnect();
      },
      { root: scrollingAncestor(element), rootMargin: `${marge}px 0px ${marge}px 0px` },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [element, marge]);

  const ref = useCallback((next: Element | null) => setElement(next), []);
  return { ref, visible };
}
