// The built page in Chromium, outside the shell: it boots to the sign-in screen. Layout, focus and
// keys in both themes; screenshots in build/screenshots are looked at, not compared.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, PAGE_DIR, serveDir } from "./harness";

let browser: Browser;
let server: Awaited<ReturnType<typeof serveDir>>;

const SHOTS = resolve(import.meta.dirname, "../../build/screenshots");

beforeAll(async () => {
  server = await serveDir(PAGE_DIR);
  browser = await launchChromium();
  mkdirSync(SHOTS, { recursive: true });
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

async function open(colorScheme: "light" | "dark", size = { width: 1100, height: 760 }): Promise<Page> {
  const context = await browser.newContext({ viewport: size, colorScheme });
  const page = await context.newPage();
  const errors: Error[] = [];
  page.on("pageerror", (e) => errors.push(e));
  await page.goto(server.url);
  await page.getByRole("button", { name: "Se connecter" }).waitFor();
  expect(errors).toEqual([]);
  return page;
}

describe("sign-in screen in Chromium", () => {
  it.each(["light", "dark"] as const)("%s: focus, keys, centred card, readable texts", async (scheme) => {
    const page = await open(scheme);
    expect(await page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(scheme === "dark");
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement).type)).toBe("email");

    const card = await page.locator("form").boundingBox();
    expect(card).not.toBeNull();
    const middle = card!.x + card!.width / 2;
    expect(Math.abs(middle - 550)).toBeLessThan(2);

    // Text and background differ enough to be read in both themes.
    const contrast = await page.evaluate(() => {
      const lum = (c: string) => {
        const [r, g, b] = (c.match(/\d+(\.\d+)?/g) ?? []).slice(0, 3).map((v) => {
          const x = Number(v) / 255;
          return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
        });
        return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
      };
      const heading = document.querySelector("h1")!;
      const fg = lum(getComputedStyle(heading).color);
      const bg = lum(getComputedStyle(document.body).backgroundColor);
      return (Math.max(fg, bg) + 0.05) / (Math.min(fg, bg) + 0.05);
    });
    expect(contrast).toBeGreaterThan(7);

    // Tab walks the form in order (the box is disabled without a store); the server field
    // unfolds and takes the focus.
    const order: string[] = [];
    for (let i = 0; i < 4; i += 1) {
      await page.keyboard.press("Tab");
      order.push(
        await page.evaluate(() => {
          const at = document.activeElement as HTMLElement;
          return at instanceof HTMLInputElement ? at.type : (at.textContent ?? "").trim();
        }),
      );
    }
    expect(order).toEqual(["password", "Se connecter", "Modifier le serveur", "Continuer en mode démonstration"]);
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Enter");
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement).type)).toBe("url");
    await page.keyboard.press("Shift+Tab");

    await page.screenshot({ path: resolve(SHOTS, `sign-in-${scheme}.png`) });
    // A bare host is refused before anything is sent.
    await page.getByLabel("Serveur").fill("cloud.norvelcloud.fr");
    await page.getByLabel("Adresse").fill("anne@norvelcloud.fr");
    await page.getByLabel("Mot de passe").fill("x");
    await page.getByLabel("Mot de passe").press("Enter");
    await expect.poll(() => page.getByRole("alert").textContent()).toContain("NorvelSuite ne peut se connecter qu’à un serveur Norvel");
    await page.screenshot({ path: resolve(SHOTS, `sign-in-${scheme}-error.png`) });
    await page.context().close();
  });

  it("fits a small window without losing the demonstration link", async () => {
    const page = await open("light", { width: 420, height: 640 });
    await page.getByRole("button", { name: "Continuer en mode démonstration" }).scrollIntoViewIfNeeded();
    expect(await page.getByRole("button", { name: "Continuer en mode démonstration" }).isVisible()).toBe(true);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    expect(overflow).toBe(0);
    await page.screenshot({ path: resolve(SHOTS, "sign-in-narrow.png"), fullPage: true });
    await page.context().close();
  });
});
