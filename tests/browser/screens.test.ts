// The calendar, tasks and contacts screens in Chromium over in-memory services, in Paris on a fixed
// Thursday: real layout, pointer and keys in both themes. Screenshots in build/screenshots are
// looked at, not compared.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, serveDir } from "./harness";
import { TODAY } from "./screens/memory-services";

const SCREENS_DIR = resolve(import.meta.dirname, "../../build/screens");
const SHOTS = resolve(import.meta.dirname, "../../build/screenshots");
const HOUR = 48;

let browser: Browser;
let server: Awaited<ReturnType<typeof serveDir>>;

beforeAll(async () => {
  server = await serveDir(SCREENS_DIR);
  browser = await launchChromium();
  mkdirSync(SHOTS, { recursive: true });
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

async function open(module: string, theme: "light" | "dark"): Promise<{ page: Page; requests: string[]; errors: Error[] }> {
  const context = await browser.newContext({ viewport: { width: 1360, height: 860 }, timezoneId: "Europe/Paris", locale: "fr-FR" });
  const page = await context.newPage();
  page.setDefaultTimeout(8000);
  const requests: string[] = [];
  const errors: Error[] = [];
  page.on("request", (r) => requests.push(r.url()));
  page.on("pageerror", (e) => errors.push(e));
  await page.clock.setFixedTime(TODAY);
  await page.goto(`${server.url}?module=${module}&theme=${theme}`);
  return { page, requests, errors };
}

const shot = (page: Page, name: string) => page.screenshot({ path: resolve(SHOTS, `${name}.png`) });

describe.each(["light", "dark"] as const)("screens in Chromium, %s", (theme) => {
  it("calendar: the week opens at 07:00 with overlaps side by side; a drawn slot opens the dialog; month and agenda", async () => {
    const { page, errors } = await open("calendar", theme);
    await page.getByRole("heading", { level: 1, name: "31 août – 6 septembre" }).waitFor();
    const grid = page.getByTestId("time-grid");
    await page.getByRole("button", { name: /Revue de projet/ }).waitFor();
    await expect.poll(() => grid.evaluate((el) => el.scrollTop)).toBe(7 * HOUR);

    const box = async (name: RegExp) => (await page.getByRole("button", { name }).boundingBox())!;
    const [revue, appel, atelier] = [await box(/Revue de projet/), await box(/Appel fournisseur/), await box(/Atelier/)];
    expect(Math.abs(revue.width - appel.width)).toBeLessThan(1);
    expect(appel.x).toBeGreaterThan(revue.x + revue.width - 1);
    expect(Math.abs(atelier.x - revue.x)).toBeLessThan(1);
    expect(Math.round(revue.height)).toBe(HOUR - 2);
    await shot(page, `calendar-week-${theme}`);

    await page.getByRole("button", { name: /Revue de projet/ }).click();
    const panel = page.getByRole("complementary", { name: "Revue de projet" });
    await panel.getByRole("group", { name: "Votre réponse" }).waitFor();
    await shot(page, `calendar-detail-${theme}`);

    // A drag on Friday's column from 14:00 to 15:30.
    const friday = (await page.locator('[data-day="2026-09-04"]').boundingBox())!;
    const x = friday.x + friday.width / 2;
    await page.mouse.move(x, friday.y + 14 * HOUR + 2);
    await page.mouse.down();
    await page.mouse.move(x, friday.y + 15 * HOUR, { steps: 4 });
    await page.mouse.move(x, friday.y + 15.5 * HOUR + 2, { steps: 4 });
    await page.mouse.up();
    const dialog = page.getByRole("dialog", { name: "Nouvel événement" });
    await dialog.waitFor();
    expect(await dialog.getByLabel("Début").inputValue()).toBe("14:00");
    expect(await dialog.getByLabel("Fin").inputValue()).toBe("15:30");
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement).placeholder)).toBe("Rendez-vous chez Durand & Fils");
    await shot(page, `calendar-dialog-${theme}`);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    // Keys: the view switch follows the arrows.
    await page.getByRole("radio", { name: "Semaine" }).focus();
    await page.keyboard.press("ArrowRight");
    expect(await page.getByRole("radio", { name: "Mois" }).getAttribute("aria-checked")).toBe("true");
    await page.getByRole("heading", { level: 1, name: "Septembre 2026" }).waitFor();
    expect(await page.getByRole("gridcell").count()).toBe(42);
    await shot(page, `calendar-month-${theme}`);

    await page.keyboard.press("ArrowRight");
    await page.getByRole("region", { name: "3 septembre 2026" }).waitFor();
    await shot(page, `calendar-agenda-${theme}`);
    expect(errors).toEqual([]);
  });

  it("tasks: quick entry, headings and the detail panel", async () => {
    const { page, errors } = await open("tasks", theme);
    const field = page.getByRole("textbox", { name: "Ajouter une tâche" });
    await page.getByRole("region", { name: "En retard" }).waitFor();
    await field.fill("Appeler Paul !haute aujourd’hui");
    await field.press("Enter");
    await page.getByRole("checkbox", { name: "Terminer « Appeler Paul »" }).waitFor();
    expect(await field.inputValue()).toBe("");
    await page.getByRole("button", { name: "Préparer la revue de projet" }).click();
    await page.getByRole("textbox", { name: "Titre de la tâche" }).waitFor();
    await shot(page, `tasks-${theme}`);
    await page.getByRole("checkbox", { name: "Terminer « Appeler le plombier »" }).click();
    await page.getByRole("checkbox", { name: "Terminer « Appeler le plombier »" }).waitFor({ state: "detached" });
    expect(errors).toEqual([]);
  });

  it("contacts: letters, the card, and no photo fetched from an address", async () => {
    const { page, requests, errors } = await open("contacts", theme);
    const card = page.getByRole("article", { name: "Karim Benali" });
    await card.waitFor();
    await page.getByRole("button", { name: /Bernard Durand/ }).click();
    await page.getByRole("article", { name: "Bernard Durand" }).getByRole("button", { name: "Envoyer un message" }).waitFor();
    await shot(page, `contacts-${theme}`);
    expect(requests.some((url) => url.includes("tracker.example"))).toBe(false);
    expect(errors).toEqual([]);
  });
});
