// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { useVisibleBientot } from "./useVisibleBientot";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function Tuile() {
  const { ref, visible } = useVisibleBientot();
  return <span ref={ref}>{visible ? "visible" : "en attente"}</span>;
}

/** Records each observer's options and lets the test say when its element comes near. */
function observers() {
  const made: { options: IntersectionObserverInit | undefined; near: () => void }[] = [];
  vi.stubGlobal(
    "IntersectionObserver",
    class {
      constructor(callback: IntersectionObserverCallback, options?: IntersectionObserverInit) {
        made.push({ options, near: () => callback([{ isIntersecting: true } as IntersectionObserverEntry], this as unknown as IntersectionObserver) });
      }
      observe() {}
      disconnect() {}
    },
  );
  return made;
}

describe("useVisibleBientot", () => {
  it.each([
    ["inside a scrolling container, around that container", true],
    ["in the page, around the viewport", false],
  ])("watches %s", (_, scrolls) => {
    const made = observers();
    render(
      <div data-testid="conteneur" style={scrolls ? { overflowY: "auto" } : {}}>
        <div>
          <Tuile />
        </div>
      </div>,
    );
    expect(made).toHaveLength(1);
    expect(made[0]!.options?.root ?? null).toBe(scrolls ? screen.getByTestId("conteneur") : null);
    expect(made[0]!.options?.rootMargin).toBe("600px 0px 600px 0px");
    act(() => made[0]!.near());
    expect(screen.getByText("visible")).toBeTruthy();
  });
});
