import { describe, expect, it } from "vitest";
import { cn } from "./cn";
import { computeFloatingPosition, pointRect, type FloatingOptions } from "./floating";
import { isTopLayer, pushLayer, removeLayer } from "./layers";

describe("cn", () => {
  it.each([
    { input: ["px-2", "px-4"], expected: "px-4" },
    { input: ["text-sm", "text-2xs"], expected: "text-2xs" },
    { input: ["text-md", "text-ink"], expected: "text-md text-ink" },
    { input: ["bg-accent", "bg-surface-hover"], expected: "bg-surface-hover" },
    { input: ["h-8", "h-titlebar"], expected: "h-titlebar" },
    { input: ["shadow-sm", "shadow-xs"], expected: "shadow-xs" },
    { input: ["a", false, undefined, null, ["b", { c: true, d: false }]], expected: "a b c" },
  ])("$input gives $expected", ({ input, expected }) => {
    expect(cn(...input)).toBe(expected);
  });
});

describe("computeFloatingPosition", () => {
  const view = { width: 1000, height: 800 };
  const size = { width: 200, height: 100 };
  // A 100 × 40 anchor at (400, 300).
  const anchor = { left: 400, top: 300, width: 100, height: 40 };
  it.each<{ name: string; anchor?: typeof anchor; options: FloatingOptions; expected: ReturnType<typeof computeFloatingPosition> }>([
    { name: "defaults: below, centred, offset 8", options: {}, expected: { left: 350, top: 348, placement: "bottom" } },
    { name: "above", options: { placement: "top" }, expected: { left: 350, top: 192, placement: "top" } },
    { name: "left, aligned at start", options: { placement: "left", align: "start" }, expected: { left: 192, top: 300, placement: "left" } },
    { name: "right, aligned at end", options: { placement: "right", align: "end" }, expected: { left: 508, top: 240, placement: "right" } },
    { name: "below, start", options: { align: "start", offset: 6 }, expected: { left: 400, top: 346, placement: "bottom" } },
    { name: "below, end", options: { align: "end" }, expected: { left: 300, top: 348, placement: "bottom" } },
    {
      name: "near the bottom edge it flips above",
      anchor: { left: 400, top: 720, width: 100, height: 40 },
      options: {},
      expected: { left: 350, top: 612, placement: "top" },
    },
    {
      name: "no flip asked: stays below, clamped",
      anchor: { left: 400, top: 720, width: 100, height: 40 },
      options: { flip: false },
      expected: { left: 350, top: 692, placement: "bottom" },
    },
    {
      name: "near the right edge, right flips to left",
      anchor: { left: 850, top: 300, width: 100, height: 40 },
      options: { placement: "right" },
      expected: { left: 642, top: 270, placement: "left" },
    },
    {
      name: "cross axis clamped to the padding",
      anchor: { left: 0, top: 300, width: 20, height: 40 },
      options: {},
      expected: { left: 8, top: 348, placement: "bottom" },
    },
  ])("$name", ({ anchor: a = anchor, options, expected }) => {
    expect(computeFloatingPosition(a, size, view, options)).toEqual(expected);
  });

  it("keeps the requested side, clamped, when neither side fits", () => {
    const tall = { width: 200, height: 500 };
    const middle = { left: 400, top: 380, width: 100, height: 40 };
    expect(computeFloatingPosition(middle, tall, view, {})).toEqual({ left: 350, top: 292, placement: "bottom" });
  });

  it("lets the start edge win when the surface is larger than the viewport", () => {
    expect(computeFloatingPosition(anchor, { width: 1200, height: 900 }, view, {})).toMatchObject({ left: 8, top: 8 });
  });

  it("anchors a context menu at a point", () => {
    expect(computeFloatingPosition(pointRect(120, 90), size, view, { align: "start", offset: 2 })).toEqual({
      left: 120,
      top: 92,
      placement: "bottom",
    });
  });
});

describe("layer stack", () => {
  it("answers only for the top layer and removes the last occurrence", () => {
    pushLayer("dialog");
    pushLayer("menu");
    expect([isTopLayer("dialog"), isTopLayer("menu")]).toEqual([false, true]);
    pushLayer("dialog");
    removeLayer("dialog");
    expect(isTopLayer("menu")).toBe(true);
    removeLayer("menu");
    expect(isTopLayer("dialog")).toBe(true);
    removeLayer("dialog");
    removeLayer("absent");
    expect(isTopLayer("dialog")).toBe(false);
  });
});
