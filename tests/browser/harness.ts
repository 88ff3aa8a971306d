// Serves the built gallery on a free loopback port and drives Debian's Chromium.
import { createServer, type Server } from "node:http";
import { readFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import { extname, join, normalize, resolve } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach } from "vitest";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";

export const GALLERY_DIR = resolve(import.meta.dirname, "../../build/gallery");
/** The page itself, built by `npm run test:browser` as the program embeds it. */
export const PAGE_DIR = resolve(import.meta.dirname, "../../build/page");

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
};

export function serveGallery(): Promise<{ url: string; close: () => Promise<void> }> {
  return serveDir(GALLERY_DIR);
}

/** Serves a built folder on a free loopback port. */
export async function serveDir(root: string): Promise<{ url: string; close: () => Promise<void> }> {
  if (!existsSync(join(root, "index.html"))) {
    throw new Error(`no build in ${root}: run "npm run test:browser", which builds it`);
  }
  const server: Server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    const file = join(root, path === "/" ? "index.html" : path);
    if (!file.startsWith(root)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const address = server.address();
  if (address === null || typeof address === "string") throw new Error("no port");
  return {
    url: `http://127.0.0.1:${address.port}/`,
    close: () => new Promise<void>((ok) => server.close(() => ok())),
  };
}

export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--disable-dev-shm-usage",
    ],
  });
}

export interface GalleryPage {
  /** The gallery's address, ending with "/". */
  readonly url: string;
  /** A fresh page of a fresh context, for the running test. */
  readonly page: Page;
}

/**
 * Registers the hooks of a suite over the built gallery: one server and one browser for the
 * file, a new context per test (nothing kept between tests), and page errors failing the test.
 */
export function useGalleryPage(viewport: { width: number; height: number }): GalleryPage {
  let browser: Browser;
  let server: Awaited<ReturnType<typeof serveGallery>>;
  let context: BrowserContext;
  let page: Page;
  beforeAll(async () => {
    server = await serveGallery();
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  beforeEach(async () => {
    context = await browser.newContext({ viewport });
    page = await context.newPage();
    page.on("pageerror", (e) => {
      throw e;
    });
  });
  afterEach(async () => {
    await context.close();
  });
  return {
    get url() {
      return server.url;
    },
    get page() {
      return page;
    },
  };
}
