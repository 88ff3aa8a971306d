// @vitest-environment jsdom
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useMediaQuery, useMountedRef } from "./index";
import { DRAG_REGION_ATTRIBUTE, dragRegionProps, noDragProps } from "../drag-region";
import { DRAG_REGION_ATTRIBUTE as SHELL_DRAG_REGION_ATTRIBUTE } from "@norvel/shell";

afterEach(cleanup);

describe("useMediaQuery", () => {
  it("reads the right value at once and follows changes", () => {
    let matches = true;
    const listeners = new Set<() => void>();
    window.matchMedia = ((media: string) => ({
      get matches() {
        return matches;
      },
      media,
      addEventListener: (_: string, fn: () => void) => listeners.add(fn),
      removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
    })) as unknown as typeof window.matchMedia;
    const seen: boolean[] = [];
    const { result, unmount } = renderHook(() => {
      const v = useMediaQuery("(max-width: 767px)");
      seen.push(v);
      return v;
    });
    expect(seen[0]).toBe(true);
    act(() => {
      matches = false;
      for (const fn of listeners) fn();
    });
    expect(result.current).toBe(false);
    unmount();
    expect(listeners.size).toBe(0);
  });
});

describe("useMountedRef", () => {
  it("is true while mounted, false after", () => {
    const { result, unmount } = renderHook(() => useMountedRef());
    expect(result.current.current).toBe(true);
    unmount();
    expect(result.current.current).toBe(false);
  });
});

describe("drag-region helpers", () => {
  it("mark the title bar the way the shell's mouse-down script reads it", () => {
    expect(DRAG_REGION_ATTRIBUTE).toBe(SHELL_DRAG_REGION_ATTRIBUTE);
    const bar = dragRegionProps("h-titlebar", "flex");
    const controls = noDragProps("ml-auto");
    expect(bar).toEqual({ className: "drag-region h-titlebar flex", [SHELL_DRAG_REGION_ATTRIBUTE]: "" });
    expect(controls).toEqual({ className: "no-drag ml-auto", [SHELL_DRAG_REGION_ATTRIBUTE]: "false" });
  });
});
