// The frame in a real browser, on the gallery's sample data: the palette's keys and focus, the
// dock's resizing by mouse and keys, and how the frame looks in both themes and densities.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { useGalleryPage } from "./harness";

const gallery = useGalleryPage({ width: 1360, height: 860 });
let page: Page;
beforeEach(() => {
  page = gallery.page;
});

const SHOTS = resolve(import.meta.dirname, "../../build/screenshots");

async function open(query = "") {
  await page.goto(`${gallery.url}frame.html${query}`);
  await page.getByRole("heading", { name: "Écran Accueil" }).waitFor();
}

const field = () => page.getByRole("combobox", { name: "Rechercher" });
const activeRow = () => page.locator("[role=option][aria-selected=true]").textContent();

describe("the palette", () => {
  it("keeps the letters typed right after the shortcut, while its code loads", async () => {
    await open();
    await page.keyboard.press("Control+k");
    await page.keyboard.type("devis", { delay: 0 });
    await page.getByRole("group", { name: "Fichiers" }).waitFor();
    expect(await field().inputValue()).toBe("devis");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Rechercher");
  });

  it("moves through the rows with the arrows, wraps, keeps the active row in view, and opens it", async () => {
    await page.setViewportSize({ width: 1360, height: 560 });
    await open();
    await page.keyboard.press("Control+k");
    await field().waitFor();
    await page.keyboard.type("e");
    await page.getByRole("group", { name: "Fichiers" }).waitFor();
    const first = await page.getByRole("option").first().textContent();
    expect(await activeRow()).toBe(first);
    await page.keyboard.press("ArrowUp");
    expect(await activeRow()).toBe(await page.getByRole("option").last().textContent());
    const inView = () =>
      page.locator("[role=option][aria-selected=true]").evaluate((row) => {
        // The listbox holds the options alone; the box around it (with the block without result) scrolls.
        const list = row.closest("[role=listbox]")!.parentElement!;
        const box = row.getBoundingClientRect();
        const frame = list.getBoundingClientRect();
        return { scrolls: list.scrollHeight > list.clientHeight, visible: box.top >= frame.top && box.bottom <= frame.bottom };
      });
    expect(await inView()).toEqual({ scrolls: true, visible: true });
    await page.keyboard.press("ArrowDown");
    expect(await activeRow()).toBe(first);
    expect((await inView()).visible).toBe(true);

    await field().fill("devis");
    await page.getByRole("option", { name: /Planning de pose/ }).waitFor({ state: "detached" });
    expect(await activeRow()).toContain("Devis d’avril");
    await page.keyboard.press("ArrowDown");
    expect(await activeRow()).toContain("Devis_Martin");
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Écran Cloud cld-2" }).waitFor();
    expect(await page.getByRole("dialog").count()).toBe(0);
  });

  it("keeps Tab inside, closes on Escape and on a click outside, and gives the focus back", async () => {
    await open();
    const opener = page.getByRole("button", { name: /^Rechercher dans NorvelSuite/ });
    await opener.focus();
    await page.keyboard.press("Enter");
    await field().waitFor();
    await page.keyboard.type("zzqx");
    await page.getByText("Aucun résultat pour « zzqx ».").waitFor();
    for (let i = 0; i < 4; i += 1) {
      await page.keyboard.press("Tab");
      expect(await page.evaluate(() => !!document.activeElement?.closest("[role=dialog]"))).toBe(true);
    }
    await page.keyboard.press("Escape");
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect(await page.evaluate(() => document.activeElement?.textContent)).toMatch(/^Rechercher dans NorvelSuite/);

    await page.keyboard.press("Control+k");
    await field().waitFor();
    expect(await field().inputValue()).toBe("");
    await page.mouse.click(40, 700);
    expect(await page.getByRole("dialog").count()).toBe(0);
  });
});

describe("the assistant's dock", () => {
  const handle = () => page.getByRole("separator", { name: "Redimensionner le volet NorvelIA" });
  const width = () => page.getByRole("complementary", { name: "NorvelIA" }).evaluate((e) => Math.round(e.getBoundingClientRect().width));

  it("resizes by mouse within its bounds and keeps its width after a restart", async () => {
    await open();
    await page.getByRole("button", { name: "Ouvrir NorvelIA" }).click();
    expect(await width()).toBe(400);
    const box = (await handle().boundingBox())!;
    await page.mouse.move(box.x + 2, box.y + 200);
    await page.mouse.down();
    await page.mouse.move(900, 300, { steps: 4 });
    expect(await width()).toBe(460);
    // Past the window's left side: it stops at its maximum.
    await page.mouse.move(-50, 300, { steps: 4 });
    await page.mouse.up();
    expect(await width()).toBe(620);
    await page.mouse.move(1300, 300);
    expect(await width()).toBe(620);
    await page.reload();
    await page.getByRole("heading", { name: "Écran Accueil" }).waitFor();
    await page.getByRole("button", { name: "Ouvrir NorvelIA" }).click();
    expect(await width()).toBe(620);
  });

  it("resizes by keys on its handle and writes the width at once", async () => {
    await open();
    await page.keyboard.press("Control+Shift+A");
    await handle().focus();
    for (let i = 0; i < 3; i += 1) await page.keyboard.press("ArrowRight");
    expect(await width()).toBe(352);
    await page.keyboard.press("ArrowRight");
    expect(await width()).toBe(340);
    await page.keyboard.press("ArrowLeft");
    expect(await handle().getAttribute("aria-valuenow")).toBe("356");
    expect(await page.evaluate(() => localStorage.getItem("norvel.assistant.width"))).toBe("356");
  });

  it("shows a proposal that waits for the user, and runs it on confirmation", async () => {
    await open();
    await page.getByRole("button", { name: "Ouvrir NorvelIA" }).click();
    await page.getByRole("textbox", { name: "Votre question" }).fill("Rappelle-moi de relancer Verdier");
    await page.keyboard.press("Enter");
    const card = page.getByRole("region", { name: "Créer une tâche" });
    await card.waitFor();
    await card.getByRole("button", { name: "Créer une tâche" }).click();
    await card.waitFor({ state: "detached" });
  });
});

describe("how the frame looks", () => {
  it.each([
    { name: "clair", query: "" },
    { name: "sombre", query: "?theme=dark" },
    { name: "clair-compact", query: "?density=compact" },
    { name: "sombre-compact", query: "?theme=dark&density=compact" },
  ])("draws the frame in the $name appearance", async ({ name, query }) => {
    await page.emulateMedia({ reducedMotion: "reduce" });
    await open(query);
    const root = await page.evaluate(() => ({ dark: document.documentElement.classList.contains("dark"), density: document.documentElement.dataset.density }));
    expect(root).toEqual({ dark: query.includes("dark"), density: query.includes("compact") ? "compact" : "comfortable" });
    await page.getByRole("button", { name: "Ouvrir NorvelIA" }).click();
    await page.getByRole("complementary", { name: "NorvelIA" }).getByText("NorvelIA arrive bientôt").waitFor();
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: resolve(SHOTS, `frame-${name}.png`) });
    await page.keyboard.press("Control+k");
    await field().waitFor();
    await page.keyboard.type("devis");
    await page.getByRole("group", { name: "Fichiers" }).waitFor();
    await page.screenshot({ path: resolve(SHOTS, `palette-${name}.png`) });
  });
});
