// What jsdom cannot show: computed tokens, reduced motion, real focus movement, floating
// positions at the viewport's edges, pointer drags, and how the gallery looks.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { useGalleryPage } from "./harness";

const gallery = useGalleryPage({ width: 1280, height: 900 });
let page: Page;
beforeEach(() => {
  page = gallery.page;
});

const SHOTS = resolve(import.meta.dirname, "../../build/screenshots");

async function open(query = "") {
  await page.goto(gallery.url + query);
  await page.getByRole("heading", { name: "Composants" }).waitFor();
}

const active = () => page.evaluate(() => document.activeElement?.textContent?.trim() ?? null);

describe("design tokens", () => {
  it.each([
    { query: "", accent: "#99211f", canvas: "#f1f3f5", body: "rgb(241, 243, 245)", row: "40px", gap: "2px", pad: "20px" },
    { query: "?density=comfortable", accent: "#99211f", canvas: "#f1f3f5", body: "rgb(241, 243, 245)", row: "40px", gap: "2px", pad: "20px" },
    { query: "?density=compact", accent: "#99211f", canvas: "#f1f3f5", body: "rgb(241, 243, 245)", row: "32px", gap: "0px", pad: "14px" },
    { query: "?theme=dark", accent: "#f96159", canvas: "#050608", body: "rgb(5, 6, 8)", row: "40px", gap: "2px", pad: "20px" },
    { query: "?theme=dark&density=compact", accent: "#f96159", canvas: "#050608", body: "rgb(5, 6, 8)", row: "32px", gap: "0px", pad: "14px" },
  ])("$query resolves accent $accent, rows $row", async ({ query, ...expected }) => {
    await open(query);
    const got = await page.evaluate(() => {
      const root = getComputedStyle(document.documentElement);
      const v = (n: string) => root.getPropertyValue(n).trim();
      return {
        accent: v("--norvel-accent"),
        canvas: v("--norvel-canvas"),
        body: getComputedStyle(document.body).backgroundColor,
        row: v("--norvel-row-height"),
        gap: v("--norvel-row-gap"),
        pad: v("--norvel-pane-padding"),
      };
    });
    expect(got).toEqual(expected);
  });

  it("switches theme on the root alone, without touching a component's classes", async () => {
    await page.emulateMedia({ reducedMotion: "reduce" });
    await open();
    const button = page.getByRole("button", { name: "Principal" });
    const before = { cls: await button.getAttribute("class"), bg: await button.evaluate((b) => getComputedStyle(b).backgroundColor) };
    await page.getByRole("radio", { name: "Sombre" }).click();
    const after = { cls: await button.getAttribute("class"), bg: await button.evaluate((b) => getComputedStyle(b).backgroundColor) };
    expect(before.bg).toBe("rgb(153, 33, 31)");
    expect(after.bg).toBe("rgb(249, 97, 89)");
    expect(after.cls).toBe(before.cls);
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme)).toBe("dark");
  });

  it("reads the type scale, radii and frame sizes from the theme", async () => {
    await open();
    const got = await page.evaluate(() => {
      const body = getComputedStyle(document.body);
      const bar = document.querySelector<HTMLElement>("[data-norvel-drag-region]")!;
      return { size: body.fontSize, line: body.lineHeight, bar: getComputedStyle(bar).height, appRegion: getComputedStyle(bar).getPropertyValue("-webkit-app-region") };
    });
    expect(got).toEqual({ size: "14px", line: "22px", bar: "40px", appRegion: "drag" });
  });

  it("applies hover colours only on devices that can hover", async () => {
    await open();
    const stray = await page.evaluate(() => {
      const out: string[] = [];
      const walk = (rules: CSSRuleList, inHoverMedia: boolean) => {
        for (const rule of Array.from(rules)) {
          if (rule instanceof CSSMediaRule) walk(rule.cssRules, inHoverMedia || rule.conditionText.includes("hover: hover"));
          else if (rule instanceof CSSLayerBlockRule || rule instanceof CSSSupportsRule) walk(rule.cssRules, inHoverMedia);
          else if (rule instanceof CSSStyleRule && /:hover/.test(rule.selectorText) && !inHoverMedia) out.push(rule.selectorText);
        }
      };
      for (const sheet of Array.from(document.styleSheets)) walk(sheet.cssRules, false);
      return out;
    });
    // The web view's own scroll-bar thumb has no touch use; every utility sits behind the media query.
    expect(stray.filter((s) => !s.includes("scrollbar"))).toEqual([]);
  });
});

describe("base rules", () => {
  it("lets only inputs, text areas and .selectable text be selected", async () => {
    await open();
    const select = (testid: string) =>
      page.evaluate((id) => getComputedStyle(document.querySelector(`[data-testid=${id}]`)!).userSelect, testid);
    expect(await select("plain-text")).toBe("none");
    expect(await select("selectable-text")).toBe("text");
    expect(await page.getByRole("textbox", { name: /Adresse électronique/ }).evaluate((e) => getComputedStyle(e).userSelect)).toBe("text");
    await page.getByTestId("plain-text").click({ clickCount: 3 });
    expect(await page.evaluate(() => window.getSelection()?.toString())).toBe("");
    await page.getByTestId("selectable-text").click({ clickCount: 3 });
    expect(await page.evaluate(() => window.getSelection()?.toString().length)).toBeGreaterThan(20);
  });

  it("wraps a toast's long system detail inside its card", async () => {
    await open();
    await page.getByRole("button", { name: "Toast détail long", exact: true }).click();
    const card = page.locator("[data-tone=danger]").filter({ hasText: "ServiceUnknown" });
    await card.waitFor();
    const overflow = await card.evaluate((e) =>
      [...e.querySelectorAll("p")].map((p) => [p.scrollWidth - p.clientWidth, p.getBoundingClientRect().right - e.getBoundingClientRect().right]),
    );
    for (const [inner, beyond] of overflow) {
      expect(inner).toBeLessThanOrEqual(0);
      expect(beyond).toBeLessThanOrEqual(0);
    }
  });

  it("clamps .line-clamp-2-safe to two lines", async () => {
    await open();
    const lines = await page.getByTestId("selectable-text").evaluate((e) => e.clientHeight / parseFloat(getComputedStyle(e).lineHeight));
    expect(Math.round(lines)).toBe(2);
  });

  it.each([
    { motion: "reduce" as const, dialog: "1e-05s", spinner: "1e-05s", count: "1" },
    { motion: "no-preference" as const, dialog: "0.2s", spinner: "1s", count: "infinite" },
  ])("with reduced motion $motion, animations last $dialog", async ({ motion, dialog, spinner, count }) => {
    await page.emulateMedia({ reducedMotion: motion });
    await open();
    await page.getByRole("button", { name: "Ouvrir un dialogue" }).click();
    const surface = page.getByRole("dialog", { name: "Nouveau dossier" });
    expect(await surface.evaluate((e) => getComputedStyle(e).animationDuration)).toBe(dialog);
    const spin = await page.locator("button[aria-busy=true] svg.animate-spin").first().evaluate((e) => {
      const s = getComputedStyle(e);
      return [s.animationDuration, s.animationIterationCount];
    });
    expect(spin).toEqual([spinner, count]);
  });
});

describe("focus", () => {
  it("traps Tab inside a dialog and gives the focus back on Escape", async () => {
    await open();
    const opener = page.getByRole("button", { name: "Ouvrir un dialogue" });
    await opener.focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "Nouveau dossier" });
    await dialog.waitFor();
    expect(await dialog.evaluate((d) => d === document.activeElement)).toBe(true);
    const name = () =>
      page.evaluate(() => {
        const a = document.activeElement as HTMLInputElement | null;
        return a?.getAttribute("aria-label") ?? (a?.placeholder || a?.value || a?.textContent?.trim()) ?? null;
      });
    const seen: (string | null)[] = [];
    for (let i = 0; i < 7; i += 1) {
      await page.keyboard.press("Tab");
      seen.push(await name());
      expect(await dialog.evaluate((d) => d.contains(document.activeElement))).toBe(true);
    }
    expect(seen).toEqual(["Fermer", "Factures 2026", "Rechercher un emplacement…", "Options", "Annuler", "Créer", "Fermer"]);
    await page.keyboard.press("Shift+Tab");
    expect(await name()).toBe("Créer");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(await opener.evaluate((b) => b === document.activeElement)).toBe(true);
  });

  it("Escape in a menu opened from a dialog closes the menu only", async () => {
    await open();
    await page.getByRole("button", { name: "Ouvrir un dialogue" }).click();
    const options = page.getByRole("button", { name: "Options" });
    await options.focus();
    await page.keyboard.press("Enter");
    await page.getByRole("menu", { name: "Options" }).waitFor();
    expect(await active()).toContain("Répondre");
    await page.keyboard.press("ArrowDown");
    expect(await active()).toBe("Transférer");
    await page.keyboard.press("Escape");
    await page.getByRole("menu").waitFor({ state: "detached" });
    expect(await page.getByRole("dialog").count()).toBe(1);
    expect(await options.evaluate((b) => b === document.activeElement)).toBe(true);
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
  });

  it("a destructive confirmation answered with Enter says no", async () => {
    await open();
    await page.getByRole("button", { name: "Confirmation" }).click();
    await page.getByRole("dialog", { name: "Supprimer 3 messages ?" }).waitFor();
    expect(await active()).toBe("Annuler");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByTestId("confirm-answer").textContent()).toBe("non");
  });

  it("a popover takes the focus, traps Tab and gives it back", async () => {
    await open();
    const trigger = page.getByRole("button", { name: "Popover" });
    await trigger.focus();
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "Filtrer" }).waitFor();
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement).placeholder)).toBe("nom@exemple.fr");
    await page.keyboard.press("Shift+Tab");
    expect(await active()).toBe("Appliquer");
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement).placeholder)).toBe("nom@exemple.fr");
    await page.keyboard.press("Escape");
    expect(await trigger.evaluate((b) => b === document.activeElement)).toBe(true);
  });
});

describe("floating positions", () => {
  // Measured at rest: the pop-in animation translates and scales the surface.
  beforeEach(async () => {
    await page.emulateMedia({ reducedMotion: "reduce" });
  });
  async function placeAnchor(style: Partial<CSSStyleDeclaration>) {
    await page.getByTestId("edge-anchor").evaluate((el, s) => Object.assign((el as HTMLElement).style, { position: "fixed", zIndex: "30", ...s }), style as Record<string, string>);
  }
  async function openEdgeMenu() {
    await page.getByTestId("edge-anchor").click();
    const menu = page.getByRole("menu", { name: "Menu d’ancre" });
    await menu.waitFor();
    // Placed: the surface names its side once its position is computed, and not before.
    await page.waitForFunction(() => {
      const m = document.querySelector<HTMLElement>('[role=menu][aria-label="Menu d’ancre"]');
      return m !== null && m.dataset.placement !== undefined && m.style.opacity !== "0";
    });
    // Measured once its pop-in has ended: the animation starts shifted and scaled.
    await menu.evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
    return {
      menu: (await menu.boundingBox())!,
      anchor: (await page.getByTestId("edge-anchor").boundingBox())!,
      placement: await menu.getAttribute("data-placement"),
      viewport: page.viewportSize()!,
    };
  }

  it("opens below, aligned on the anchor's start, by default", async () => {
    await open();
    await placeAnchor({ left: "300px", top: "200px" });
    const { menu, anchor, placement } = await openEdgeMenu();
    expect(placement).toBe("bottom");
    expect(menu.y).toBeCloseTo(anchor.y + anchor.height + 6, 0);
    expect(menu.x).toBeCloseTo(anchor.x, 0);
  });

  it("goes straight to its place with reduced motion, without a transition from off screen", async () => {
    await page.emulateMedia({ reducedMotion: "reduce" });
    await open();
    await placeAnchor({ left: "300px", bottom: "10px", top: "auto" });
    // Read as the placement lands, before any frame could end a transition.
    await page.evaluate(() => {
      const seen: { styled: string; computed: string; transitions: number }[] = [];
      (window as unknown as { placements: typeof seen }).placements = seen;
      new MutationObserver((records) => {
        for (const r of records) {
          const el = r.target as HTMLElement;
          if (el.getAttribute("role") !== "menu" || el.style.top === "-9999px") continue;
          const transitions = el.getAnimations().filter((x) => x instanceof CSSTransition).length;
          seen.push({ styled: el.style.top, computed: getComputedStyle(el).top, transitions });
        }
      }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ["style"] });
    });
    await page.getByTestId("edge-anchor").click();
    await page.getByRole("menu", { name: "Menu d’ancre" }).waitFor();
    await expect.poll(() => page.evaluate(() => (window as unknown as { placements: unknown[] }).placements.length)).toBeGreaterThan(0);
    const first = await page.evaluate(() => (window as unknown as { placements: { styled: string; computed: string; transitions: number }[] }).placements[0]!);
    expect(first.transitions).toBe(0);
    expect(first.computed).toBe(first.styled);
    await page.emulateMedia({ reducedMotion: "no-preference" });
  });

  it("flips above near the bottom edge when it fits there", async () => {
    await open();
    await placeAnchor({ left: "300px", bottom: "10px", top: "auto" });
    const { menu, anchor, placement } = await openEdgeMenu();
    expect(placement).toBe("top");
    expect(menu.y + menu.height).toBeCloseTo(anchor.y - 6, 0);
  });

  it("stays inside the viewport at the right edge", async () => {
    await open();
    await placeAnchor({ right: "2px", left: "auto", top: "200px" });
    const { menu, viewport } = await openEdgeMenu();
    expect(menu.x + menu.width).toBeCloseTo(viewport.width - 8, 0);
  });

  it("stays below and clamped when neither side has room", async () => {
    await page.setViewportSize({ width: 900, height: 260 });
    await open();
    await placeAnchor({ left: "300px", top: "110px" });
    const { menu, placement, viewport } = await openEdgeMenu();
    expect(placement).toBe("bottom");
    expect(menu.y).toBeGreaterThanOrEqual(8);
    expect(menu.y + menu.height).toBeLessThanOrEqual(viewport.height - 8 + 0.5);
  });

  it("opens a context menu at the pointer", async () => {
    await open();
    await page.getByTestId("context-zone").evaluate((e) => e.scrollIntoView({ block: "start" }));
    const zone = (await page.getByTestId("context-zone").boundingBox())!;
    const x = Math.round(zone.x + 20);
    const y = Math.round(zone.y + 10);
    await page.mouse.click(x, y, { button: "right" });
    const menu = page.getByRole("menu", { name: "Menu contextuel" });
    await menu.waitFor();
    await expect
      .poll(async () => {
        const box = await menu.boundingBox();
        return box && [Math.round(box.x), Math.round(box.y)];
      })
      .toEqual([x, y + 2]);
  });
});

describe("split view", () => {
  const handle = () => page.getByTestId("split").getByRole("separator", { name: "Redimensionner le volet Dossiers" });
  const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem("norvel.split.galerie") ?? "null"));

  it("drags a pane wider, stops at its maximum, and remembers it", async () => {
    await open();
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    await handle().scrollIntoViewIfNeeded();
    const box = (await handle().boundingBox())!;
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width / 2, y);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 60, y, { steps: 4 });
    expect(await handle().getAttribute("aria-valuenow")).toBe("260");
    expect(await page.locator("[data-dragging=true]").count()).toBeGreaterThan(0);
    await page.mouse.move(box.x + box.width / 2 + 400, y, { steps: 4 });
    await page.mouse.up();
    expect(await handle().getAttribute("aria-valuenow")).toBe("320");
    expect(await page.getByTestId("split").locator("[data-pane=dossiers]").evaluate((e) => e.getBoundingClientRect().width)).toBe(320);
    expect(await stored()).toEqual({ dossiers: 320, liste: 220 });
    await page.reload();
    expect(await handle().getAttribute("aria-valuenow")).toBe("320");
  });

  it("steps 16 px per arrow key and writes at once", async () => {
    await open();
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    await handle().focus();
    for (let i = 0; i < 5; i += 1) await page.keyboard.press("ArrowRight");
    expect(await handle().getAttribute("aria-valuenow")).toBe("280");
    expect((await stored()).dossiers).toBe(280);
    await page.keyboard.press("ArrowLeft");
    expect((await stored()).dossiers).toBe(264);
  });
});

describe("narrow window", () => {
  it("shows one pane with a back bar below 768 px, and every pane again when widened", async () => {
    await page.setViewportSize({ width: 700, height: 900 });
    await open();
    const narrow = page.getByTestId("split-narrow");
    await narrow.scrollIntoViewIfNeeded();
    expect(await narrow.getByRole("separator").count()).toBe(0);
    expect(await narrow.textContent()).toBe("MessagesLecture (étroit)");
    await narrow.getByRole("button", { name: "Messages" }).click();
    expect(await narrow.textContent()).toBe("DossiersMessages (étroit)");
    await page.setViewportSize({ width: 800, height: 900 });
    await expect.poll(() => narrow.getByRole("separator").count()).toBe(2);
    // Without voletEtroit the other view kept its three panes all along.
    expect(await page.getByTestId("split").getByRole("separator").count()).toBe(2);
  });
});

describe("narrow dialog and tooltip focus", () => {
  it("a dialog takes the whole screen below the small breakpoint", async () => {
    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.setViewportSize({ width: 600, height: 800 });
    await open();
    await page.getByRole("button", { name: "Ouvrir un dialogue" }).click();
    const dialog = page.getByRole("dialog", { name: "Nouveau dossier" });
    // Even with reduced motion the opening frame can be caught on a loaded machine: wait for it.
    await expect
      .poll(async () => {
        const box = await dialog.boundingBox();
        return box && [box.x, box.y, box.width, box.height];
      })
      .toEqual([0, 0, 600, 800]);
    expect(await dialog.evaluate((d) => getComputedStyle(d).borderTopLeftRadius)).toBe("0px");
  });

  it("a tooltip opens at once on keyboard focus and closes on blur", async () => {
    await open();
    const refresh = page.getByRole("button", { name: "Actualiser", exact: true });
    // A click on plain text moves the sequential focus starting point there: Tab then lands on the button.
    await page.getByRole("heading", { name: "Surfaces flottantes" }).click();
    await page.keyboard.press("Tab");
    expect(await refresh.evaluate((b) => b === document.activeElement)).toBe(true);
    const tooltip = page.getByRole("tooltip");
    await tooltip.waitFor({ timeout: 300 });
    expect(await tooltip.textContent()).toContain("Actualiser la liste");
    expect(await refresh.getAttribute("aria-describedby")).toBe(await tooltip.getAttribute("id"));
    await page.keyboard.press("Tab");
    await tooltip.waitFor({ state: "detached" });
  });
});

describe("sliding indicators and selection", () => {
  it("moves the segment thumb and the tab underline onto the selected item", async () => {
    await page.emulateMedia({ reducedMotion: "reduce" });
    await open();
    const period = page.getByRole("radiogroup", { name: "Période" });
    await period.getByRole("radio", { name: "Mois" }).click();
    await page.keyboard.press("ArrowLeft");
    // Even with reduced motion the thumb slides for 0.01 ms, from the first frame on.
    const settled = (el: Element) => Promise.all(el.getAnimations().map((a) => a.finished));
    await period.locator("[data-segment-thumb]").evaluate(settled);
    const [thumb, selected] = await Promise.all([
      period.locator("[data-segment-thumb]").boundingBox(),
      period.getByRole("radio", { checked: true }).boundingBox(),
    ]);
    expect(await period.getByRole("radio", { checked: true }).textContent()).toBe("Semaine");
    expect([Math.round(thumb!.x), Math.round(thumb!.width)]).toEqual([Math.round(selected!.x), Math.round(selected!.width)]);
    const tabs = page.getByRole("tablist", { name: "Dossiers" });
    await tabs.getByRole("tab", { name: "Envoyés" }).click();
    await tabs.locator("[data-tab-indicator]").evaluate(settled);
    const [line, tab] = await Promise.all([tabs.locator("[data-tab-indicator]").boundingBox(), tabs.getByRole("tab", { selected: true }).boundingBox()]);
    expect([Math.round(line!.x), Math.round(line!.width)]).toEqual([Math.round(tab!.x), Math.round(tab!.width)]);
  });

  it("a still long press opens the selection and the click that follows opens nothing", async () => {
    await open();
    const row = page.getByText("Facture EDF", { exact: true });
    await row.scrollIntoViewIfNeeded();
    const box = (await row.boundingBox())!;
    await page.mouse.move(box.x + 5, box.y + 5);
    await page.mouse.down();
    await page.waitForTimeout(650);
    await page.mouse.up();
    const bar = page.getByRole("toolbar", { name: "Éléments sélectionnés" });
    await bar.waitFor();
    expect(await bar.textContent()).toContain("1 sélectionné");
    await page.getByText("Contrat signé", { exact: true }).click();
    expect(await bar.textContent()).toContain("2 sélectionnés");
    await page.getByRole("button", { name: "Quitter la sélection" }).click();
    await page.getByText("Photos des vacances", { exact: true }).click();
    expect(await page.getByText(/ouvert : Photos des vacances/).count()).toBe(1);
  });
});

describe("gallery screenshots", () => {
  it.each([
    { name: "light", query: "" },
    { name: "dark", query: "?theme=dark" },
    { name: "dark-compact", query: "?theme=dark&density=compact" },
  ])("$name", async ({ name, query }) => {
    mkdirSync(SHOTS, { recursive: true });
    await page.emulateMedia({ reducedMotion: "reduce" });
    await open(query);
    await page.screenshot({ path: resolve(SHOTS, `gallery-${name}.png`), fullPage: true });
    await page.getByRole("button", { name: "Ouvrir un dialogue" }).click();
    await page.getByRole("button", { name: "Options" }).click();
    await page.getByRole("menu").waitFor();
    await page.screenshot({ path: resolve(SHOTS, `dialog-${name}.png`) });
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    for (const label of ["Toast", "Toast en cours", "Toast erreur"]) await page.getByRole("button", { name: label, exact: true }).click();
    await page.getByRole("button", { name: "Popover" }).click();
    await page.getByRole("button", { name: "Actualiser", exact: true }).hover();
    await page.getByRole("tooltip").waitFor();
    await page.screenshot({ path: resolve(SHOTS, `overlays-${name}.png`) });
  });
});
