// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SplitView, type SplitPane } from "./split-view";
import { readWidths } from "./widths";

const KEY = "norvel.split.test";

const panes: SplitPane[] = [
  { id: "dossiers", label: "Dossiers", content: "D", initialWidth: 220, maxWidth: 400 },
  { id: "liste", label: "Messages", content: "L", initialWidth: 360 },
  { id: "lecture", label: "Lecture", content: "R" },
];

function matchMediaAt(width: number) {
  const lists = new Set<() => void>();
  window.matchMedia = ((query: string) => ({
    matches: query === "(max-width: 767px)" ? width <= 767 : false,
    media: query,
    addEventListener: (_: string, fn: () => void) => lists.add(fn),
    removeEventListener: (_: string, fn: () => void) => lists.delete(fn),
  })) as unknown as typeof window.matchMedia;
}

beforeEach(() => {
  localStorage.clear();
  matchMediaAt(1280);
});
afterEach(cleanup);

const handle = (name: string) => screen.getByRole("separator", { name: `Redimensionner le volet ${name}` });

describe("stored widths", () => {
  it.each([
    { stored: "[280]", expected: {} },
    { stored: "pas du json", expected: {} },
    { stored: "42", expected: {} },
    { stored: "null", expected: {} },
    { stored: '{"a":300,"b":"400","c":null,"d":1e400}', expected: { a: 300 } },
  ])("$stored reads back as $expected", ({ stored, expected }) => {
    localStorage.setItem(KEY, stored);
    expect(readWidths("test")).toEqual(expected);
  });

  it("survives a refused storage", () => {
    const get = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("refusé", "SecurityError");
    });
    const set = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("plein", "QuotaExceededError");
    });
    render(<SplitView storageKey="test" panes={panes} />);
    fireEvent.keyDown(handle("Dossiers"), { key: "ArrowRight" });
    expect(handle("Dossiers").getAttribute("aria-valuenow")).toBe("236");
    get.mockRestore();
    set.mockRestore();
  });
});

describe("SplitView", () => {
  it("starts from defaults, clamps a stored width, and says its bounds", () => {
    localStorage.setItem(KEY, JSON.stringify({ dossiers: 5000 }));
    render(<SplitView storageKey="test" panes={panes} />);
    expect([handle("Dossiers"), handle("Messages")].map((h) => h.getAttribute("aria-valuenow"))).toEqual(["400", "360"]);
    expect(handle("Messages").getAttribute("aria-valuemin")).toBe("180");
    expect(handle("Messages").getAttribute("aria-valuemax")).toBe("720");
    expect(screen.getAllByRole("separator").length).toBe(2);
  });

  it("steps by 16 px on the keyboard and stores at once", () => {
    render(<SplitView storageKey="test" panes={panes} />);
    for (let i = 0; i < 5; i += 1) fireEvent.keyDown(handle("Messages"), { key: "ArrowRight" });
    expect(handle("Messages").getAttribute("aria-valuenow")).toBe("440");
    expect(JSON.parse(localStorage.getItem(KEY)!)).toEqual({ dossiers: 220, liste: 440 });
    fireEvent.keyDown(handle("Dossiers"), { key: "ArrowLeft" });
    expect(readWidths("test").dossiers).toBe(204);
  });

  it("raises a maximum below the minimum to it", () => {
    render(<SplitView storageKey="test" panes={[{ id: "a", content: "A", minWidth: 300, maxWidth: 200 }, { id: "b", content: "B" }]} />);
    const h = screen.getByRole("separator", { name: "Redimensionner le volet" });
    expect([h.getAttribute("aria-valuenow"), h.getAttribute("aria-valuemax")]).toEqual(["300", "300"]);
  });

  it("on a narrow screen shows only the asked pane, with a back bar", () => {
    matchMediaAt(700);
    const onRetour = vi.fn();
    render(<SplitView storageKey="test" panes={panes} voletEtroit={2} onRetourEtroit={onRetour} />);
    expect(screen.queryByRole("separator")).toBeNull();
    expect(screen.getByText("R")).toBeTruthy();
    expect(screen.queryByText("L")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Messages" }));
    expect(onRetour).toHaveBeenCalledOnce();
  });

  it.each([
    { volet: 9, shown: "R", back: "Messages" },
    { volet: 0, shown: "D", back: "Retour" },
  ])("clamps the narrow pane index $volet", ({ volet, shown, back }) => {
    matchMediaAt(700);
    render(<SplitView storageKey="test" panes={panes} voletEtroit={volet} onRetourEtroit={vi.fn()} />);
    expect(screen.getByText(shown)).toBeTruthy();
    expect(screen.getByRole("button").textContent).toBe(back);
  });

  it("keeps all panes on a narrow screen without voletEtroit", () => {
    matchMediaAt(700);
    render(<SplitView storageKey="test" panes={panes} />);
    expect(screen.getAllByRole("separator").length).toBe(2);
  });
});
