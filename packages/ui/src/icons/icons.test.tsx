// @vitest-environment jsdom
import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FILE_KIND_ICONS, Icon, IconFileSpreadsheet, IconHome, iconForFileKind, iconNames, icons } from "./index";

afterEach(cleanup);

describe("icon set", () => {
  it("has the 88 names, each drawn on the house frame", () => {
    expect(iconNames.length).toBe(88);
    for (const name of iconNames) {
      const { container, unmount } = render(<Icon name={name} />);
      const svg = container.querySelector("svg")!;
      const frame = ["viewBox", "stroke-width", "stroke-linecap", "stroke-linejoin", "fill", "aria-hidden", "width"].map((a) =>
        svg.getAttribute(a),
      );
      expect(frame, name).toEqual(["0 0 24 24", "1.5", "round", "round", "none", "true", "16"]);
      expect(svg.children.length, name).toBeGreaterThan(0);
      unmount();
    }
  });

  it("exports one component per icon, named after it", () => {
    expect(IconHome).toBe(icons.home);
    expect(IconFileSpreadsheet.name).toBe("IconFileSpreadsheet");
  });

  it("is an image only when labelled", () => {
    const { container } = render(<Icon name="star" label="Suivi" size={20} />);
    const svg = container.querySelector("svg")!;
    expect([svg.getAttribute("role"), svg.getAttribute("aria-label"), svg.hasAttribute("aria-hidden")]).toEqual(["img", "Suivi", false]);
    expect(svg.getAttribute("width")).toBe("20");
  });

  it("falls back to the file icon for an unknown name, with a warning", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { container } = render(<Icon name="licorne" />);
    expect(container.querySelector("svg")?.getAttribute("data-icon")).toBe("file");
    expect(warn).toHaveBeenCalledWith("NorvelSuite — icône inconnue « licorne », repli sur « file ».");
    warn.mockRestore();
  });

  it("maps every file kind, text and document alike", () => {
    expect(iconForFileKind("text")).toBe("fileText");
    expect(iconForFileKind("document")).toBe("fileText");
    for (const name of Object.values(FILE_KIND_ICONS)) expect(iconNames).toContain(name);
  });
});
