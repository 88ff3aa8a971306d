// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { Badge } from "./badge";
import { Avatar, avatarTone, initialsFromName } from "../avatar";
import { Kbd, splitAccelerator } from "../kbd";
import { Progress, progressRatio } from "../progress";

afterEach(cleanup);

describe("Badge", () => {
  it.each([
    { count: 150, max: undefined, expected: "99+" },
    { count: 99, max: undefined, expected: "99" },
    { count: 10, max: 9, expected: "9+" },
    { count: 1, max: undefined, expected: "1" },
    { count: 0, max: undefined, expected: null },
    { count: -3, max: undefined, expected: null },
  ])("count $count (max $max) shows $expected", ({ count, max, expected }) => {
    const { container } = render(<Badge count={count} max={max} />);
    expect(container.textContent === "" ? null : container.textContent).toBe(expected);
  });

  it("is a label with a coloured dot without count", () => {
    const { container } = render(
      <Badge variant="success" dot>
        En ligne
      </Badge>,
    );
    expect(container.textContent).toBe("En ligne");
    expect(container.querySelectorAll("[aria-hidden]").length).toBe(1);
  });
});

describe("initialsFromName", () => {
  it.each([
    { name: "Marie Dupont", expected: "MD" },
    { name: "Anne Marie Durand", expected: "AM" },
    { name: "alice", expected: "AL" },
    { name: "d'Artagnan Charles", expected: "DA" },
    { name: "l’Hermite", expected: "LH" },
    { name: "jean-luc", expected: "JL" },
    { name: "pierre_dubois", expected: "PD" },
    { name: "marc.leroy", expected: "ML" },
    { name: "élise", expected: "ÉL" },
    { name: "", expected: "?" },
    { name: "  ", expected: "?" },
  ])("$name gives $expected", ({ name, expected }) => {
    expect(initialsFromName(name)).toBe(expected);
  });
});

describe("Avatar", () => {
  it("picks its tone by the unsigned 32-bit hash of the name", () => {
    // "a" = 97 → 97 mod 6 = 1; "ab" = 97 × 31 + 98 = 3105 → 3 ; a long name overflows 32 bits.
    expect(avatarTone("a")).toBe(1);
    expect(avatarTone("ab")).toBe(3);
    let h = 0;
    const long = "Jean-Baptiste Poquelin dit Molière";
    for (const c of long) h = (h * 31 + c.charCodeAt(0)) % 2 ** 32;
    expect(avatarTone(long)).toBe(h % 6);
  });

  it("shows the image until it fails, then the initials; the name is the tooltip and hidden text", () => {
    const { container } = render(<Avatar name="Marie Dupont" src="/photo.png" />);
    const img = container.querySelector("img")!;
    expect(img).not.toBeNull();
    fireEvent.error(img);
    expect(container.querySelector("img")).toBeNull();
    const initials = container.querySelector("[data-initiales]")!;
    expect([initials.getAttribute("data-initiales"), initials.getAttribute("aria-hidden"), initials.textContent]).toEqual(["MD", "true", ""]);
    expect(screen.getByText("Marie Dupont").className).toContain("sr-only");
    expect(container.firstElementChild?.getAttribute("title")).toBe("Marie Dupont");
  });

  it("beside the written name, leaves it out of what is read", () => {
    const { container } = render(<Avatar name="Marie Dupont" decorative />);
    expect(container.textContent).toBe("");
    expect(container.firstElementChild?.hasAttribute("title")).toBe(false);
  });
});

describe("Kbd", () => {
  it.each([
    { keys: "Ctrl+Shift+Escape", expected: ["Ctrl", "⇧", "Échap"] },
    { keys: "Ctrl+k", expected: ["Ctrl", "K"] },
    { keys: "cmd+option+ArrowUp", expected: ["⌘", "⌥", "↑"] },
    { keys: "Ctrl++", expected: ["Ctrl", "+"] },
    { keys: "Ctrl+plus", expected: ["Ctrl", "+"] },
    { keys: "Alt+Enter", expected: ["Alt", "↵"] },
    { keys: "Delete", expected: ["Suppr"] },
    { keys: "space", expected: ["Espace"] },
  ])("$keys shows $expected", ({ keys, expected }) => {
    expect(splitAccelerator(keys)).toEqual(expected);
  });

  it("joins the keys with « plus » for assistive technology", () => {
    render(<Kbd keys="Ctrl+K" />);
    expect(screen.getByText("Ctrl plus K").className).toContain("sr-only");
  });
});

describe("Progress", () => {
  it.each([
    { value: 50, max: 100, expected: 0.5 },
    { value: 150, max: 100, expected: 1 },
    { value: -5, max: 100, expected: 0 },
    { value: 3, max: 0, expected: 0 },
    { value: Number.NaN, max: 10, expected: 0 },
  ])("$value of $max fills $expected", ({ value, max, expected }) => {
    expect(progressRatio(value, max)).toBe(expected);
  });

  it("injects its keyframes once when indeterminate", () => {
    render(
      <>
        <Progress label="Envoi" />
        <Progress label="Copie" />
      </>,
    );
    expect(document.head.querySelectorAll("style[data-norvel-keyframes]").length).toBe(1);
    const bar = screen.getByRole("progressbar", { name: "Envoi" });
    expect(bar.hasAttribute("aria-valuenow")).toBe(false);
    expect(bar.getAttribute("data-state")).toBe("indeterminate");
  });
});
