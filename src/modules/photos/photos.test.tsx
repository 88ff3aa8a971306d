// @vitest-environment jsdom
// The photo gallery over recorded services: months, thumbnail sizes and the pinch, previews asked
// only near the viewport, the viewer's steps; and the phone-only panels, which run only on a phone.
import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createAndroidPlatform, createWebPlatform, type Platform } from "@norvel/platform";
import type { CloudNode } from "@norvel/types";
import { installFakeShell, settle, type FakeShell } from "../../../packages/platform/src/test-support";
import { AiContextProvider } from "../../app/ai-context";
import { viderApercusPourTests } from "../../app/file-apercus";
import { useNavigation } from "../../app/navigation";
import { PlatformProvider } from "../../app/platform";
import { resetNativeInvokeForTests } from "../../app/services-factory";
import { Providers, recordingServices, testQueryClient, type Call } from "../../app/test-support";
import { nodeOf, ok, page, refused, renderScreen } from "../screen-test-support";
import { CLE_TAILLE, useTailleVignettes } from "./taille-vignettes";
import { FaireDeLaPlace, SauvegardeAutomatique, type EtatMenage, type EtatSauvegarde } from "./telephone";
import { PhotosModule } from "./index";

const photo = (id: string, modifiedAt: string, extra: Partial<CloudNode> = {}): CloudNode =>
  nodeOf(id, `IMG_${id}.jpg`, { fileKind: "image", path: `/Photos/IMG_${id}.jpg`, size: 3_000_000, mimeType: "image/jpeg", modifiedAt, createdAt: modifiedAt, ...extra });

/** An intersection observer the test drives: nothing is near the viewport until it says so. */
class FakeObserver {
  static all: FakeObserver[] = [];
  readonly targets = new Set<Element>();
  constructor(
    readonly callback: IntersectionObserverCallback,
    readonly options: IntersectionObserverInit,
  ) {
    FakeObserver.all.push(this);
  }
  observe(target: Element) {
    this.targets.add(target);
  }
  unobserve(target: Element) {
    this.targets.delete(target);
  }
  disconnect() {
    this.targets.clear();
  }
  static bringNear(title: string) {
    for (const observer of FakeObserver.all) {
      for (const target of observer.targets) {
        if ((target as HTMLElement).title === title) {
          observer.callback([{ isIntersecting: true, target } as IntersectionObserverEntry], observer as never);
        }
      }
    }
  }
}

beforeEach(() => {
  viderApercusPourTests();
  window.localStorage.clear();
  FakeObserver.all = [];
  (globalThis as Record<string, unknown>).IntersectionObserver = FakeObserver;
  URL.createObjectURL = () => "blob:apercu";
  URL.revokeObjectURL = () => undefined;
  act(() => useNavigation.getState().forgetPlaces());
});
afterEach(() => {
  cleanup();
  delete (globalThis as Record<string, unknown>).IntersectionObserver;
});

const SEPT_AOUT = [
  photo("3", "2026-09-20T10:00:00Z"),
  photo("2", "2026-09-02T10:00:00Z", { fileKind: "video", name: "VID_2.mp4", mimeType: "video/mp4" }),
  photo("1", "2026-08-14T10:00:00Z"),
];

function gallery(items: CloudNode[] = SEPT_AOUT, preview: (id: string, size: string) => unknown = async () => ok(new Blob(["x"], { type: "image/png" }))) {
  return renderScreen(<PhotosModule />, { cloud: { list: async () => page(items), previewBlob: preview as never } });
}

describe("photo gallery", () => {
  it("groups by month, newest first, with the count in the header", async () => {
    const r = gallery();
    await screen.findByRole("heading", { name: "Septembre 2026 · 2" });
    expect(screen.getAllByRole("heading", { level: 2 }).map((h) => h.textContent)).toEqual(["Septembre 2026 · 2", "Août 2026 · 1"]);
    expect(screen.getByText("3 photos et vidéos")).toBeTruthy();
    expect(r.callsTo("cloud", "list")).toEqual([[{ kinds: ["image", "video"], sort: "modified", direction: "desc", limit: 500 }]]);
    expect(screen.getByTitle("VID_2.mp4").querySelector('[aria-label="Vidéo"]')).not.toBeNull();
  });

  it("asks a tile's preview only once it comes near the viewport, and keeps it", async () => {
    const r = gallery();
    const far = await screen.findByTitle("IMG_1.jpg");
    await settle();
    expect(r.callsTo("cloud", "previewBlob")).toEqual([]);
    // Far away: an empty square, neither spinner nor icon.
    expect(far.children).toHaveLength(0);
    expect(FakeObserver.all[0]!.options.rootMargin).toBe("600px 0px 600px 0px");
    act(() => FakeObserver.bringNear("IMG_1.jpg"));
    await waitFor(() => expect(far.querySelector("img")?.getAttribute("src")).toBe("blob:apercu"));
    expect(r.callsTo("cloud", "previewBlob")).toEqual([["1", "md"]]);
    // Seen once, no longer observed: scrolling back never asks again.
    expect(FakeObserver.all.every((o) => ![...o.targets].includes(far))).toBe(true);
  });

  it("without an observation facility every tile is visible at once", async () => {
    delete (globalThis as Record<string, unknown>).IntersectionObserver;
    const r = gallery();
    await waitFor(() => expect(r.callsTo("cloud", "previewBlob").map(([id]) => id).sort()).toEqual(["1", "2", "3"]));
  });

  it("the viewer steps through the whole list, on its buttons and the arrow keys", async () => {
    gallery(SEPT_AOUT, async (id) => (id === "1" ? ok(null) : ok(new Blob(["x"]))));
    fireEvent.click(await screen.findByTitle("VID_2.mp4"));
    const dialog = await screen.findByRole("dialog", { name: "VID_2.mp4" });
    expect(dialog.textContent).toMatch(/2 sur 3/);
    expect(dialog.textContent).toMatch(/2 sept\. 2026|2 septembre 2026/);
    fireEvent.keyDown(window, { key: "ArrowLeft" });
    await screen.findByRole("dialog", { name: "IMG_3.jpg" });
    expect(screen.getByRole("button", { name: "Photo précédente" })).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("button", { name: "Photo suivante" }));
    fireEvent.keyDown(window, { key: "ArrowRight" });
    await screen.findByRole("dialog", { name: "IMG_1.jpg" });
    expect(await screen.findByText("Le serveur ne fournit pas d’aperçu pour ce fichier.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Photo suivante" })).toHaveProperty("disabled", true);
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(screen.getByRole("dialog", { name: "IMG_1.jpg" }).textContent).toMatch(/3 sur 3/);
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  // With the total a service declares, or without one, as the server pages a search: then the
  // count is "more than" the pages read while pages remain.
  it.each([
    ["with the declared total", true, "563 photos et vidéos", "17 sur 563"],
    ["uncounted", false, "Plus de 500 photos et vidéos", "17 sur plus de 500"],
  ])("counts the whole gallery %s, and the viewer steps on into the next page", async (_case, declared, count, position) => {
    // 563 photos, pages of 500 as the service cuts them.
    const all = Array.from({ length: 563 }, (_, i) => photo(String(i + 1), new Date(Date.UTC(2026, 8, 30) - i * 3_600_000).toISOString()));
    renderScreen(<PhotosModule />, {
      cloud: {
        list: async (query: { cursor?: string | null }) => {
          const from = query.cursor ? Number(query.cursor) : 0;
          const nextCursor = from + 500 < all.length ? String(from + 500) : null;
          return ok({ items: all.slice(from, from + 500), nextCursor, ...(declared ? { total: all.length } : {}) });
        },
        previewBlob: async () => ok(null),
      },
    });
    expect(await screen.findByText(count)).toBeTruthy();
    if (!declared) expect(screen.getByText("D’autres éléments ne sont pas encore affichés.")).toBeTruthy();
    fireEvent.click(screen.getByTitle("IMG_17.jpg"));
    expect((await screen.findByRole("dialog", { name: "IMG_17.jpg" })).textContent).toContain(position);
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    fireEvent.click(screen.getByTitle("IMG_500.jpg"));
    await screen.findByRole("dialog", { name: "IMG_500.jpg" });
    await waitFor(() => expect(screen.getByRole("button", { name: "Photo suivante" })).toHaveProperty("disabled", false));
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect((await screen.findByRole("dialog", { name: "IMG_501.jpg" })).textContent).toMatch(/501 sur 563/);
  });

  it("a failed listing shows its error and a retry, never the empty state; an empty one leads to the cloud", async () => {
    let attempts = 0;
    renderScreen(<PhotosModule />, {
      cloud: { list: async () => (++attempts === 1 ? refused("network", "Le serveur ne répond pas.") : page([])) },
    });
    await screen.findByText("Vos photos n’ont pas pu être chargées");
    expect(screen.queryByText("Aucune photo")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Réessayer" }));
    await screen.findByText("Aucune photo");
    expect(screen.getByText("Vos images et vidéos, rangées par mois.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Ouvrir Cloud" }));
    expect(useNavigation.getState().current.module).toBe("cloud");
  });

  it("changes the thumbnail size by steps, bounded at the ends, and remembers it", async () => {
    window.localStorage.setItem(CLE_TAILLE, "petite");
    gallery();
    await screen.findByRole("heading", { name: "Août 2026 · 1" });
    const smaller = screen.getByRole("button", { name: "Vignettes plus petites" });
    const larger = screen.getByRole("button", { name: "Vignettes plus grandes" });
    expect(smaller).toHaveProperty("disabled", true);
    const grid = () => (screen.getAllByRole("list")[0] as HTMLElement).style.gridTemplateColumns;
    expect(grid()).toContain("84px");
    fireEvent.click(larger);
    fireEvent.click(larger);
    expect(grid()).toContain("184px");
    expect(larger).toHaveProperty("disabled", true);
    expect(window.localStorage.getItem(CLE_TAILLE)).toBe("grande");
  });
});

describe("thumbnail size", () => {
  it.each([
    { stored: null, expected: "moyenne" },
    { stored: "immense", expected: "moyenne" },
    { stored: "grande", expected: "grande" },
  ])("a stored $stored is read as $expected", ({ stored, expected }) => {
    if (stored !== null) window.localStorage.setItem(CLE_TAILLE, stored);
    expect(renderHook(() => useTailleVignettes()).result.current.taille).toBe(expected);
  });

  it("a long pinch moves one step per crossing, each measured from the previous step", () => {
    window.localStorage.setItem(CLE_TAILLE, "petite");
    const { result } = renderHook(() => useTailleVignettes());
    const fingers = (distance: number) =>
      ({ touches: [{ clientX: 0, clientY: 0 }, { clientX: distance, clientY: 0 }] }) as unknown as React.TouchEvent;
    act(() => result.current.gestes.onTouchStart(fingers(100)));
    act(() => result.current.gestes.onTouchMove(fingers(120)));
    expect(result.current.taille).toBe("petite");
    act(() => result.current.gestes.onTouchMove(fingers(130)));
    expect(result.current.taille).toBe("moyenne");
    // 150 is 1.5 times the start but only 1.15 times the last step: no jump.
    act(() => result.current.gestes.onTouchMove(fingers(150)));
    expect(result.current.taille).toBe("moyenne");
    act(() => result.current.gestes.onTouchMove(fingers(170)));
    expect(result.current.taille).toBe("grande");
    expect(window.localStorage.getItem(CLE_TAILLE)).toBe("grande");
    act(() => result.current.gestes.onTouchEnd(fingers(0)));
    act(() => result.current.gestes.onTouchMove(fingers(10)));
    expect(result.current.taille).toBe("grande");
    act(() => result.current.gestes.onTouchStart(fingers(100)));
    act(() => result.current.gestes.onTouchMove(fingers(79)));
    expect(result.current.taille).toBe("moyenne");
  });

  it("a storage that refuses writes leaves the grid following the choice", () => {
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = () => {
      throw new Error("QuotaExceededError");
    };
    try {
      const { result } = renderHook(() => useTailleVignettes());
      act(() => result.current.agrandir());
      expect(result.current).toMatchObject({ taille: "grande", cote: 184 });
    } finally {
      Storage.prototype.setItem = setItem;
    }
  });
});

describe("phone-only panels", () => {
  let shell: FakeShell | null = null;
  beforeEach(() => resetNativeInvokeForTests());
  afterEach(() => {
    shell?.remove();
    shell = null;
    resetNativeInvokeForTests();
  });

  function panels(platform: Platform, ui = <><SauvegardeAutomatique /><FaireDeLaPlace /></>) {
    const calls: Call[] = [];
    const { services } = recordingServices({}, calls);
    return render(
      <PlatformProvider platform={platform}>
        <Providers services={services} client={testQueryClient()}>
          <AiContextProvider>{ui}</AiContextProvider>
        </Providers>
      </PlatformProvider>,
    );
  }

  it("on a desktop the gallery shows neither panel and calls no photo command", async () => {
    shell = installFakeShell({});
    const desktop: Platform = { ...createWebPlatform(), info: { id: "linux", label: "Linux", appVersion: "1", native: true } };
    panels(desktop);
    await settle();
    expect(screen.queryByRole("heading")).toBeNull();
    expect(screen.queryByRole("switch")).toBeNull();
    expect(shell.commands().filter((c) => c.startsWith("photos_"))).toEqual([]);
  });

  const SAUVEGARDE: EtatSauvegarde = {
    permission: true,
    accesPartiel: true,
    videosLisibles: false,
    reglages: { actif: true, wifiSeulement: true, enChargeSeulement: false, videos: true, dossier: "/Photos/Téléphone" },
    etat: { enCours: true, envoyees: 30, restantes: 12, dernierPassage: 0, derniereErreur: null },
    total: 230,
  };

  it("on a phone, the back-up panel shows the state and sends only the key it changes", async () => {
    shell = installFakeShell({ photos_etat: SAUVEGARDE, photos_reglages: { ...SAUVEGARDE, reglages: { ...SAUVEGARDE.reglages, enChargeSeulement: true } } });
    panels(createAndroidPlatform(), <SauvegardeAutomatique />);
    await screen.findByText("Elles sont déposées dans /Photos/Téléphone, rangées par mois.");
    expect(screen.getByText("12 restantes")).toBeTruthy();
    expect(screen.getByText(/seules les photos partent/)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Arrêter" })).toBeTruthy();
    fireEvent.click(screen.getByRole("switch", { name: /Uniquement en charge/ }));
    await waitFor(() => expect(shell!.calls.find((c) => c.cmd === "photos_reglages")?.args).toEqual({ reglages: { enChargeSeulement: true } }));
  });

  it("on a phone, a refused command shows its message; no shell says so", async () => {
    shell = installFakeShell({ photos_etat: () => { throw "Lecture des photos impossible."; } });
    panels(createAndroidPlatform(), <SauvegardeAutomatique />);
    expect((await screen.findByRole("alert")).textContent).toBe("Lecture des photos impossible.");
    cleanup();
    shell.remove();
    shell = null;
    resetNativeInvokeForTests();
    panels(createAndroidPlatform(), <SauvegardeAutomatique />);
    expect((await screen.findByRole("alert")).textContent).toBe("La coque native ne répond pas.");
  });

  it("on a phone, freeing space estimates once, prepares a batch of 200, deletes then estimates again", async () => {
    const repos: EtatMenage = { possible: true, motif: null, phase: "repos", examinees: 0, aExaminer: 0, estimation: { nombre: 350, octets: 2_000_000_000 }, lot: null };
    const lot: EtatMenage = { ...repos, lot: { nombre: 198, octets: 1_000_000_000, ecartees: 2 } };
    shell = installFakeShell({ photos_menage_estimer: repos, photos_menage_preparer: lot, photos_menage_supprimer: lot });
    panels(createAndroidPlatform(), <FaireDeLaPlace />);
    fireEvent.click(await screen.findByRole("button", { name: "Vérifier 200 photos" }));
    await screen.findByText(/2 photos ont été mises de côté/);
    expect(shell.calls.find((c) => c.cmd === "photos_menage_preparer")?.args).toEqual({ limite: 200 });
    fireEvent.click(screen.getByRole("button", { name: /^Libérer/ }));
    await waitFor(() => expect(shell!.commands().slice(-2)).toEqual(["photos_menage_supprimer", "photos_menage_estimer"]));
    // At rest from the first answer: the state is never polled.
    expect(shell.commands()).not.toContain("photos_menage_etat");
  });
});
