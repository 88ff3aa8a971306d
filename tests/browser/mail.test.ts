// The mail screen and its HTML sanitiser in a real engine (Chromium), on the gallery's mail page:
// hostile bodies neither run nor load anything, remote images wait for the user's request, and
// the screen's keys, focus and looks in both themes. Screenshots land in build/screenshots.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { useGalleryPage } from "./harness";

const gallery = useGalleryPage({ width: 1360, height: 860 });
let page: Page;
let requests: string[];
beforeEach(async () => {
  page = gallery.page;
  requests = [];
  // Every request that leaves the gallery is a leak: recorded, then refused.
  await page.route("**/*", (route) => {
    const url = route.request().url();
    if (url.startsWith(gallery.url)) return route.continue();
    requests.push(url);
    return route.abort();
  });
});

const SHOTS = resolve(import.meta.dirname, "../../build/screenshots");

async function open(query = "") {
  await page.goto(`${gallery.url}mail.html${query}`);
  await page.getByRole("navigation", { name: "Dossiers" }).getByRole("button", { name: /Boîte de réception/ }).waitFor();
}

interface Trial {
  readonly name: string;
  readonly hits: string[];
  /** What the live document holds that it should not: elements, handlers, styles, script links. */
  readonly left: string[];
}

/** Inserts each sanitised body into the live page, fires every event on every element, waits. */
async function trySanitised(remote: boolean): Promise<Trial[]> {
  return page.evaluate(async (remote) => {
    type Api = {
      sanitizeEmailHtml(html: string, o?: { imagesDistantes?: boolean }): string;
      HOSTILE_CASES: readonly { name: string; html: string }[];
      CONSENT_CASE: string;
    };
    const api = (window as unknown as { norvelSanitize: Api }).norvelSanitize;
    const hits: string[] = [];
    (window as unknown as { __pwned: (n: unknown) => void }).__pwned = (n) => hits.push(String(n));
    // Clicks must not take the test page away: their default action is refused, handlers still run.
    document.addEventListener("click", (e) => e.preventDefault(), true);
    const cases = remote ? [{ name: "consent", html: api.CONSENT_CASE }] : api.HOSTILE_CASES;
    const out: Trial[] = [];
    for (const c of cases) {
      const zone = document.createElement("div");
      document.body.append(zone);
      zone.innerHTML = api.sanitizeEmailHtml(c.html, { imagesDistantes: remote });
      for (const el of zone.querySelectorAll("*")) {
        for (const type of ["click", "mouseover", "mouseenter", "focus", "load", "error", "animationstart"]) {
          el.dispatchEvent(new Event(type, { bubbles: true }));
        }
      }
      await new Promise((r) => setTimeout(r, 150));
      const left: string[] = [];
      for (const el of zone.querySelectorAll("*")) {
        if (/^(script|style|iframe|object|embed|base|meta|link|form|input|button|svg|math|template|noscript)$/i.test(el.localName)) left.push(el.localName);
        for (const a of el.attributes) {
          if (/^on|^style$|^srcset$|^background$/i.test(a.name) || /^\s*(javascript|data|vbscript):/i.test(a.name === "href" ? a.value : "")) left.push(`${el.localName} ${a.name}`);
        }
      }
      out.push({ name: c.name, hits: hits.splice(0), left });
      zone.remove();
    }
    return out;
  }, remote);
}

describe("the sanitiser in Chromium", () => {
  it("lets no hostile body run anything or load anything", async () => {
    await open();
    const trials = await trySanitised(false);
    expect(trials.length).toBeGreaterThan(20);
    for (const t of trials) {
      expect(t.hits, t.name).toEqual([]);
      expect(t.left, t.name).toEqual([]);
    }
    expect(requests).toEqual([]);
  });

  it("after the user's request loads the https images only", async () => {
    await open();
    await trySanitised(true);
    expect(requests).toEqual(["https://tracker.invalid/https-ok.gif"]);
  });
});

describe("the mail screen in Chromium", () => {
  it("opens a conversation with the keyboard, loads its remote image only on request, and hands links out", async () => {
    await open();
    const row = page.getByRole("button", { name: /Claire Verdier/ });
    await row.focus();
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Devis d’avril — cuisine" }).waitFor();
    await page.getByRole("article").getByText("Le plan coté est joint, avec la photo du mur à abattre").waitFor();
    // The inline image is there at once; the tracking pixel is not.
    expect(await page.getByRole("img", { name: "Photo du mur" }).evaluate((i) => (i as HTMLImageElement).naturalWidth)).toBe(96);
    expect(requests).toEqual([]);
    await page.getByRole("button", { name: "Afficher les images" }).click();
    await expect.poll(() => requests).toEqual(["https://lettre.verdier-habitat.fr/ouvert.gif"]);

    await page.getByRole("link", { name: "notre page de chantier" }).click();
    expect(await page.evaluate(() => document.body.dataset.opened)).toBe("https://verdier-habitat.fr/chantiers/lilas");
    expect(page.url()).toContain("mail.html");
  });

  it("keeps the panes within the window and composes a reply above the quotation", async () => {
    await open();
    await page.getByRole("button", { name: /Claire Verdier/ }).click();
    await page.getByRole("button", { name: "Répondre", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Nouveau message" });
    await dialog.waitFor();
    const body = dialog.getByRole("textbox", { name: "Corps du message" });
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Corps du message");
    await page.keyboard.type("Jeudi 9 h, c’est noté.");
    expect((await body.inputValue()).startsWith("Jeudi 9 h, c’est noté.\n\nLe ")).toBe(true);
    await dialog.getByRole("button", { name: "Joindre un fichier" }).click();
    await dialog.getByText("Devis_Verdier.pdf").waitFor();
    const box = await dialog.boundingBox();
    expect(box!.y).toBeGreaterThanOrEqual(0);
    expect(box!.y + box!.height).toBeLessThanOrEqual(860);
    // What was typed is not dropped on a reflex Escape.
    await page.keyboard.press("Escape");
    const question = page.getByRole("dialog", { name: "Abandonner ce message ?" });
    await question.getByRole("button", { name: "Abandonner" }).click();
    await dialog.waitFor({ state: "detached" });
  });

  it.each([
    ["light", ""],
    ["dark", "?theme=dark"],
  ])("%s: list, reader and composer look right", async (name, query) => {
    mkdirSync(SHOTS, { recursive: true });
    await open(query);
    await page.getByRole("button", { name: /Claire Verdier/ }).click();
    await page.getByRole("article").getByText("Le plan coté est joint, avec la photo du mur à abattre").waitFor();
    await page.getByRole("button", { name: /Plan_cuisine_Verdier\.pdf/ }).waitFor();
    // Nothing sticks out of its pane.
    const overflow = await page.evaluate(() =>
      [...document.querySelectorAll("[data-pane], main")].some((el) => el.scrollWidth > el.clientWidth + 1),
    );
    expect(overflow).toBe(false);
    await page.waitForTimeout(300);
    await page.screenshot({ path: resolve(SHOTS, `mail-reader-${name}.png`) });
    await page.getByRole("button", { name: "Répondre à tous" }).click();
    await page.getByRole("dialog", { name: "Nouveau message" }).getByRole("button", { name: "Joindre un fichier" }).click();
    await page.getByText("Devis_Verdier.pdf").waitFor();
    await page.waitForTimeout(300);
    await page.screenshot({ path: resolve(SHOTS, `mail-composer-${name}.png`) });
  });
});

// The unfolded message block draws its shadow by bands along its edges (cheaper to repaint
// without a GPU): outside the block they must give the pixels the plain shadow gives.
describe("the open message's shadow", () => {
  it.each([
    ["light", ""],
    ["dark", "?theme=dark"],
  ])("%s: the edge bands draw what the plain shadow draws", async (_name, query) => {
    await open(query);
    await page.getByRole("button", { name: /Claire Verdier/ }).click();
    const block = page.locator("article.shadow-xs-bands");
    await block.getByText("Le plan coté est joint, avec la photo du mur à abattre").waitFor();
    await page.mouse.move(0, 0);
    // The block and a few pixels around it, as far as its scrolling pane shows it.
    const clip = await block.evaluate((el) => {
      const box = el.getBoundingClientRect();
      let pane = el.parentElement;
      while (pane && getComputedStyle(pane).overflowY !== "auto") pane = pane.parentElement;
      const view = pane!.getBoundingClientRect();
      const x = Math.max(box.left - 6, view.left), y = Math.max(box.top - 6, view.top);
      return { x, y, width: Math.min(box.right + 6, view.right) - x, height: Math.min(box.bottom + 6, view.bottom) - y };
    });
    // The element itself: the locator, by its class, would lose it once the class is taken off.
    const element = (await block.elementHandle())!;
    const shot = async (look: "bands" | "plain" | "none") => {
      await element.evaluate((el, look) => {
        el.classList.toggle("shadow-xs-bands", look === "bands");
        el.classList.toggle("shadow-xs", look === "plain");
        el.querySelector<HTMLElement>(".shadow-xs-sides")!.hidden = look !== "bands";
      }, look);
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      return `data:image/png;base64,${(await page.screenshot({ clip })).toString("base64")}`;
    };
    const [bands, plain, none] = [await shot("bands"), await shot("plain"), await shot("none")];
    // Pixels differing by more than one level, and the largest difference.
    const compare = (a: string, b: string) =>
      page.evaluate(async ([a, b]) => {
        const pixels = async (url: string) => {
          const image = new Image();
          image.src = url;
          await image.decode();
          const canvas = document.createElement("canvas");
          canvas.width = image.width;
          canvas.height = image.height;
          const context = canvas.getContext("2d")!;
          context.drawImage(image, 0, 0);
          return context.getImageData(0, 0, image.width, image.height).data;
        };
        const [p, q] = [await pixels(a!), await pixels(b!)];
        let over = 0, largest = 0;
        for (let i = 0; i < p.length; i++) {
          const d = Math.abs(p[i]! - q[i]!);
          largest = Math.max(largest, d);
          if (d > 1) over++;
        }
        return { over, largest };
      }, [a, b]);
    // The shadow shows at all in the clip, else the comparison below would prove nothing.
    expect((await compare(plain, none)).largest).toBeGreaterThan(0);
    // Only where two bands meet may the engine's blur of a short band differ, by a few levels
    // (WebKit: 6 pixels by one level; Chromium: about 50 pixels by 2 or 3).
    const { over, largest } = await compare(bands, plain);
    expect(largest).toBeLessThanOrEqual(3);
    expect(over).toBeLessThan(120);
  });
});
