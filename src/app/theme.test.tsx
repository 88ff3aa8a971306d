// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { APPEARANCE_KEY, readAppearance, resolveTheme, ThemeProvider, useTheme } from "./theme";

let dark = false;
const listeners = new Set<() => void>();

beforeEach(() => {
  dark = false;
  localStorage.clear();
  document.documentElement.className = "";
  document.documentElement.removeAttribute("data-density");
  window.matchMedia = ((query: string) => ({
    get matches() {
      return query.includes("dark") && dark;
    },
    media: query,
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  })) as unknown as typeof window.matchMedia;
});
afterEach(cleanup);

function Probe() {
  const theme = useTheme();
  return (
    <button type="button" onClick={() => theme.setDensity("compact")}>
      {theme.preference}/{theme.resolved}/{theme.density}
    </button>
  );
}

describe("appearance", () => {
  it.each([
    [null, { preference: "system", density: "comfortable" }],
    ["not json", { preference: "system", density: "comfortable" }],
    ['"dark"', { preference: "system", density: "comfortable" }],
    ['{"preference":"dark"}', { preference: "dark", density: "comfortable" }],
    ['{"preference":"sepia","density":"compact"}', { preference: "system", density: "compact" }],
  ])("reads %j", (raw, expected) => {
    expect(readAppearance({ getItem: () => raw })).toEqual(expected);
  });

  it("resolves the system preference", () => {
    expect([resolveTheme("system", true), resolveTheme("system", false), resolveTheme("light", true), resolveTheme("dark", false)]).toEqual([
      "dark",
      "light",
      "light",
      "dark",
    ]);
  });

  it("follows the system at once, on the root alone, and writes the choice back", () => {
    render(
      <ThemeProvider>
        <Probe />
      </ThemeProvider>,
    );
    const root = document.documentElement;
    expect(root.classList.contains("dark")).toBe(false);
    expect(root.getAttribute("data-density")).toBe("comfortable");
    act(() => {
      dark = true;
      for (const l of listeners) l();
    });
    expect(root.classList.contains("dark")).toBe(true);
    expect(screen.getByRole("button").textContent).toBe("system/dark/comfortable");
    act(() => screen.getByRole("button").click());
    expect(root.getAttribute("data-density")).toBe("compact");
    expect(JSON.parse(localStorage.getItem(APPEARANCE_KEY)!)).toEqual({ preference: "system", density: "compact" });
  });

  it("refuses to be read outside its provider", () => {
    expect(() => render(<Probe />)).toThrow("useTheme() a été appelé hors de <ThemeProvider>.");
  });
});
