// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { FilAriane } from "./FilAriane";

afterEach(cleanup);

const chemin = ["Clients", "Durand & Fils", "2026", "Chantier de la rue des Lilas", "Photos avant travaux"].map((name, i) => ({ id: `d${i}`, name }));

describe("FilAriane", () => {
  it.each([
    [0, ["NorvelCloud"], null],
    [2, ["NorvelCloud", "Clients", "Durand & Fils"], null],
    [5, ["NorvelCloud", "Dossiers parents (4)", "Photos avant travaux"], 4],
  ])("at depth %i keeps the root and the current folder in view", async (depth, shown, hidden) => {
    const onOpen = vi.fn();
    render(<FilAriane crumbs={chemin.slice(0, depth)} onOpen={onOpen} />);
    const nav = screen.getByRole("navigation", { name: "Fil d’Ariane" });
    expect(within(nav).getAllByRole("button").map((b) => b.getAttribute("aria-label") ?? b.textContent)).toEqual(shown);
    expect(within(nav).getAllByRole("button").at(-1)!.getAttribute("aria-current")).toBe("page");
    if (hidden === null) return;
    const user = userEvent.setup();
    await user.click(within(nav).getByRole("button", { name: `Dossiers parents (${hidden})` }));
    const menu = screen.getByRole("menu", { name: "Dossiers parents" });
    expect(within(menu).getAllByRole("menuitem").map((m) => m.textContent)).toEqual(["Clients", "Durand & Fils", "2026", "Chantier de la rue des Lilas"]);
    await user.click(within(menu).getByRole("menuitem", { name: "Durand & Fils" }));
    expect(onOpen).toHaveBeenCalledWith("d1");
  });
});
