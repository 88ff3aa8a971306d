// @vitest-environment jsdom
import { act, cleanup, render, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useMediaQuery, useMountedRef } from "./index";
import { startsWindowDrag } from "../drag-region";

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

describe("startsWindowDrag", () => {
  it.each([
    { target: "titre", expected: true },
    { target: "bouton", expected: false },
    { target: "icone-bouton", expected: false },
    { target: "libre", expected: false },
    { target: "hors", expected: false },
    { target: "dans-libre", expected: false },
  ])("$target: $expected", ({ target, expected }) => {
    const { container } = render(
      <div>
        <header data-drag-region="drag">
          <span id="titre">NorvelSuite</span>
          <button type="button" id="bouton">
            <svg id="icone-bouton" />
          </button>
          <div data-drag-region="no-drag" id="libre">
            <span id="dans-libre">zone</span>
          </div>
        </header>
        <main id="hors" />
      </div>,
    );
    expect(startsWindowDrag(container.querySelector(`#${target}`))).toBe(expected);
  });
});
