// Measures the selected item of a row (segments, tabs) so a sliding thumb or underline can
// follow it; measured again whenever the row or an item changes size.
import { useLayoutEffect, useRef, useState } from "react";

export interface IndicatorBox {
  left: number;
  width: number;
}

export function useIndicator(selectedIndex: number) {
  const items = useRef<(HTMLElement | null)[]>([]);
  const row = useRef<HTMLDivElement>(null);
  const [box, setBox] = useState<IndicatorBox | null>(null);

  useLayoutEffect(() => {
    const measure = () => {
      const el = items.current[selectedIndex];
      setBox((prev) => {
        if (!el) return null;
        const next = { left: el.offsetLeft, width: el.offsetWidth };
        return prev && prev.left === next.left && prev.width === next.width ? prev : next;
      });
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    if (row.current) observer.observe(row.current);
    for (const el of items.current) if (el) observer.observe(el);
    return () => observer.disconnect();
  }, [selectedIndex]);

  return { row, items, box };
}

/** Index of the next enabled item from `from` in direction `step`, wrapping; `from` when none. */
export function nextEnabled(disabled: readonly boolean[], from: number, step: 1 | -1): number {
  const n = disabled.length;
  for (let k = 1; k <= n; k += 1) {
    const i = (((from + step * k) % n) + n) % n;
    if (!disabled[i]) return i;
  }
  return from;
}
