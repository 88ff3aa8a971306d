// @vitest-environment jsdom
import { cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Spinner, STEP_MS } from "./spinner";

function reducedMotion(reduce: boolean) {
  window.matchMedia = ((media: string) => ({
    matches: reduce && media.includes("reduce"),
    media,
    addEventListener: () => {},
    removeEventListener: () => {},
  })) as unknown as typeof window.matchMedia;
}

const angle = (svg: Element | null) => Number(/rotate\((\d+)deg\)/.exec((svg as SVGSVGElement).style.transform)?.[1]);

describe("a stepped spinner", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("turns by steps from one timer shared by every spinner, and stops it with the last one", () => {
    reducedMotion(false);
    const first = render(<Spinner stepped label="Envoi en cours" />);
    const second = render(<Spinner stepped label="Synchronisation en cours" />);
    const [a, b] = [first.container.querySelector("svg"), second.container.querySelector("svg")];
    expect(a?.getAttribute("class")).toBeNull();
    const start = angle(a);
    vi.advanceTimersByTime(STEP_MS * 3);
    expect(angle(a)).toBe((start + 135) % 360);
    expect(angle(b)).toBe(angle(a));
    expect(vi.getTimerCount()).toBe(1);
    first.unmount();
    expect(vi.getTimerCount()).toBe(1);
    second.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("holds still when the system asks for reduced motion", () => {
    reducedMotion(true);
    const { container } = render(<Spinner stepped />);
    const svg = container.querySelector("svg");
    const start = angle(svg);
    vi.advanceTimersByTime(STEP_MS * 4);
    expect(angle(svg)).toBe(start);
  });

  it("keeps the continuous animation when not asked for steps", () => {
    const { container, getByRole } = render(<Spinner label="Chargement" />);
    expect(container.querySelector("svg")?.getAttribute("class")).toBe("animate-spin");
    expect(getByRole("status", { name: "Chargement" })).toBeTruthy();
    expect(vi.getTimerCount()).toBe(0);
  });
});
