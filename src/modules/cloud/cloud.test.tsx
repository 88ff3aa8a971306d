// @vitest-environment jsdom
// The cloud drive, its upload queue, the share dialog and the synchronisation screen, driven as a
// user would, over a recorded cloud service.
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createWebPlatform, type Platform } from "@norvel/platform";
import { appError, err, ok, type CloudNode, type Page } from "@norvel/types";
import type { NativeInvoke, UploadInput } from "@norvel/core";
import { AiContextProvider } from "../../app/ai-context";
import { sousGarde, useNavigation } from "../../app/navigation";
import { PlatformProvider } from "../../app/platform";
import { recordingServices, testQueryClient, Providers, type Call } from "../../app/test-support";
import { UploadsProvider } from "../../app/uploads";
import { compteSynchronise, MoteurProvider, type EtatBrut } from "../../app/synchro-moteur";
import { nodeOf } from "../screen-test-support";
import { CLIC_FANTOME_MS } from "../../lib/selection-multiple";
import { CloudModule } from "./index";
import { FileDeposit, titreDepot } from "./FileDeposit";
import { Partage } from "./Partage";
import { SANS_COMPTE_REEL, SynchroDossiers } from "./SynchroDossiers";

// A loaded machine renders slowly; the waits are for events, not for speed.
configure({ asyncUtilTimeout: 10_000 });
afterEach(() => {
  cleanup();
  // The folder shown is a place of the history, which outlives a screen.
  useNavigation.getState().forgetPlaces();
});

const node = nodeOf;

const page = (items: CloudNode[]): Page<CloudNode> => ({ items, nextCursor: null }) as unknown as Page<CloudNode>;
const web = createWebPlatform();
const linux: Platform = {
  ...web,
  info: { id: "linux", label: "Linux", appVersion: "1", native: true },
  autostart: { available: true, isEnabled: async () => false, enable: async () => undefined, disable: async () => undefined },
};

function mount(ui: React.ReactNode, answers: Parameters<typeof recordingServices>[0], platform: Platform = web) {
  const calls: Call[] = [];
  const { services } = recordingServices(answers, calls);
  (services.capabilities as Set<string>).add("cloud.share");
  render(
    <PlatformProvider platform={platform}>
      <Providers services={services} client={testQueryClient()}>
        <AiContextProvider>
          <UploadsProvider>
            {ui}
            <FileDeposit />
          </UploadsProvider>
        </AiContextProvider>
      </Providers>
    </PlatformProvider>,
  );
  return calls;
}

const of = (calls: Call[], member: string) => calls.filter((c) => c.member === member);

describe("cloud drive", () => {
  const folder = node("d1", "Factures", { kind: "folder", fileKind: "folder" as CloudNode["fileKind"], size: 0 });
  const file = node("f1", "devis.pdf");
  const base = {
    list: async () => ok(page([folder, file])),
    breadcrumb: async () => ok([folder]),
    usage: async () => ok({ used: 1000, quota: 10_000, byKind: {} }),
  };

  it("opens a folder on double click and clears the selection; a file's double click changes nothing", async () => {
    useNavigation.getState().navigate({ module: "cloud" });
    const calls = mount(<CloudModule />, { cloud: base });
    fireEvent.click(await screen.findByText("devis.pdf"));
    fireEvent.doubleClick(within(screen.getByRole("grid", { name: "Fichiers" })).getByText("devis.pdf"));
    expect(of(calls, "list")).toHaveLength(1);
    const panel = screen.getByRole("complementary", { name: "Informations" });
    // Connected to the server, the panel promises nothing "with the connection".
    expect(panel.textContent).not.toContain("historique des versions");
    fireEvent.doubleClick(screen.getByText("Factures"));
    await waitFor(() => expect(of(calls, "list").at(-1)!.args[0]).toMatchObject({ parentId: "d1", limit: 500 }));
    expect(screen.queryByRole("complementary", { name: "Informations" })).toBeNull();
    // Back goes up to the folder the user came from, still in the drive; forward returns.
    const lieu = () => screen.getByRole("heading", { level: 1 }).textContent;
    await waitFor(() => expect(lieu()).toBe("Factures"));
    act(() => useNavigation.getState().goBack());
    expect(useNavigation.getState().current).toEqual({ module: "cloud" });
    await waitFor(() => expect(lieu()).toBe("NorvelCloud"));
    act(() => useNavigation.getState().goForward());
    await waitFor(() => expect(lieu()).toBe("Factures"));
  });

  it("says how many entries of a long folder are not drawn yet and draws them on request", async () => {
    const scans = Array.from({ length: 800 }, (_, i) => node(`s${i}`, `Scan ${String(i).padStart(4, "0")}.png`));
    const calls = mount(<CloudModule />, {
      cloud: {
        ...base,
        list: async (query: { cursor?: string | null; limit?: number }) => {
          const start = Number(query.cursor ?? 0);
          const end = Math.min(scans.length, start + (query.limit ?? 500));
          return ok({ items: scans.slice(start, end), nextCursor: end < scans.length ? String(end) : null, total: scans.length });
        },
      },
    });
    await screen.findByText("Scan 0499.png");
    expect(screen.queryByText("Scan 0500.png")).toBeNull();
    expect(screen.getByRole("status").textContent).toContain("300 autres éléments ne sont pas encore affichés.");
    fireEvent.click(screen.getByRole("button", { name: "Afficher la suite" }));
    await screen.findByText("Scan 0799.png");
    expect(screen.queryByText(/pas encore affichés/)).toBeNull();
    expect(within(screen.getByRole("grid", { name: "Fichiers" })).getAllByRole("row")).toHaveLength(801);
    expect(of(calls, "list").map((c) => (c.args[0] as { cursor?: string }).cursor ?? null)).toEqual([null, "500"]);
  });

  it("names a new folder after those already there, and says why the server refused it", async () => {
    const existing = node("d2", "Nouveau dossier", { kind: "folder", fileKind: "folder" as CloudNode["fileKind"], size: 0 });
    const calls = mount(<CloudModule />, {
      cloud: {
        ...base,
        list: async () => ok(page([folder, existing, file])),
        createFolder: async () => err(appError("conflict", "405", { userMessage: "Un élément porte déjà ce nom." })),
      },
    });
    await screen.findByText("devis.pdf");
    fireEvent.click(screen.getByRole("button", { name: "Nouveau" }));
    fireEvent.click(await screen.findByRole("menuitem", { name: "Nouveau dossier" }));
    expect(await screen.findByText("Le dossier n’a pas été créé")).toBeTruthy();
    expect(screen.getByText("Un élément porte déjà ce nom.")).toBeTruthy();
    expect(of(calls, "createFolder")[0]!.args).toEqual([null, "Nouveau dossier (2)"]);
  });

  it("is one Tab stop moved by the arrows, selects with Space and opens a folder with Enter", async () => {
    const calls = mount(<CloudModule />, { cloud: base });
    const row = (await screen.findByText("devis.pdf")).closest("tr")!;
    const folderRow = screen.getByText("Factures").closest("tr")!;
    const stops = () => [...document.querySelectorAll<HTMLElement>("tbody tr")].filter((r) => r.tabIndex === 0).map((r) => r.textContent);
    // One stop for the listing, its first entry, as many Tabs as there are rows no longer.
    expect(stops()).toHaveLength(1);
    expect(folderRow.tabIndex).toBe(0);
    folderRow.focus();
    fireEvent.keyDown(folderRow, { key: "ArrowDown" });
    expect(document.activeElement).toBe(row);
    expect(row.tabIndex).toBe(0);
    expect(stops()).toHaveLength(1);
    fireEvent.keyDown(row, { key: "Home" });
    expect(document.activeElement).toBe(folderRow);
    fireEvent.keyDown(folderRow, { key: "End" });
    fireEvent.keyDown(row, { key: " " });
    // The selection is exposed on rows of a grid, then on options of a list box in the tiles.
    expect(screen.getByRole("row", { selected: true })).toBe(row);
    fireEvent.click(screen.getByRole("radio", { name: "Grille" }));
    const tiles = screen.getByRole("listbox", { name: "Fichiers" });
    expect(within(tiles).getByRole("option", { selected: true }).textContent).toBe("devis.pdf");
    expect(within(tiles).getAllByRole("option", { selected: false }).map((o) => o.textContent)).toEqual(["Factures"]);
    // The tiles too: the selected one is the stop, and the arrows go left and right.
    expect(within(tiles).getAllByRole("option").filter((o) => o.tabIndex === 0).map((o) => o.textContent)).toEqual(["devis.pdf"]);
    const tile = within(tiles).getByRole("option", { selected: true });
    tile.focus();
    fireEvent.keyDown(tile, { key: "ArrowLeft" });
    expect(document.activeElement?.textContent).toBe("Factures");
    fireEvent.click(screen.getByRole("radio", { name: "Liste" }));
    fireEvent.keyDown(screen.getByText("Factures").closest("tr")!, { key: "Enter" });
    await waitFor(() => expect(of(calls, "list").at(-1)!.args[0]).toMatchObject({ parentId: "d1" }));
  });

  it("draws each row again when its selection or its tick changes", async () => {
    mount(<CloudModule />, { cloud: base });
    const row = async (name: string) => (await within(await screen.findByRole("grid", { name: "Fichiers" })).findByText(name)).closest("tr")!;
    const shown = async () =>
      Promise.all(
        ["Factures", "devis.pdf"].map(async (name) => {
          const r = await row(name);
          const ticks = Array.from(r.querySelectorAll("svg[data-icon]"), (svg) => svg.getAttribute("data-icon"));
          return [name, r.getAttribute("aria-selected"), ticks.join(" ")];
        }),
      );
    fireEvent.click(await row("devis.pdf"));
    expect(await shown()).toEqual([
      ["Factures", "false", "folder"],
      ["devis.pdf", "true", "fileText"],
    ]);
    // A right click opens the multiple selection on that row: every row gets its tick box.
    fireEvent.contextMenu(await row("Factures"));
    expect(await shown()).toEqual([
      ["Factures", "true", "checkCircle folder"],
      ["devis.pdf", "true", "checkSquare fileText"],
    ]);
    // Past the window in which the click that follows a long press is its own echo.
    await new Promise((resolve) => setTimeout(resolve, CLIC_FANTOME_MS + 50));
    fireEvent.click(await row("devis.pdf"));
    expect(await shown()).toEqual([
      ["Factures", "true", "checkCircle folder"],
      ["devis.pdf", "true", "checkCircle fileText"],
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Quitter la sélection" }));
    fireEvent.click(await row("Factures"));
    expect(await shown()).toEqual([
      ["Factures", "true", "folder"],
      ["devis.pdf", "false", "fileText"],
    ]);
  });

  it("shows a row's time as yesterday once the list is drawn again the next day", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      vi.setSystemTime(new Date(2026, 2, 10, 15, 0));
      const written = node("f2", "plan.pdf", { modifiedAt: new Date(2026, 2, 10, 10, 5).toISOString() });
      mount(<CloudModule />, { cloud: { ...base, list: async () => ok(page([folder, written])) } });
      const row = async () => (await screen.findByText("plan.pdf")).closest("tr")!;
      expect((await row()).cells[1]!.textContent).toBe("10:05");
      vi.setSystemTime(new Date(2026, 2, 11, 9, 0));
      // A click on another row draws the list again; the row itself did not change.
      fireEvent.click((await screen.findByText("Factures")).closest("tr")!);
      await waitFor(async () => expect((await row()).cells[1]!.textContent).toBe("Hier"));
    } finally {
      vi.useRealTimers();
    }
  });

  it("dates a trash row by its deletion, and names each focusable row as its cells read", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      vi.setSystemTime(new Date(2026, 11, 17, 15, 0));
      const old = new Date(2026, 11, 13, 9, 0).toISOString();
      const trashed = [
        node("t1", "devis.pdf", { trashed: true, size: 2048, modifiedAt: old, deletedAt: new Date(2026, 11, 17, 10, 5).toISOString() }),
        // A server that gives no deletion time: the modification time is all there is.
        node("t2", "plan.pdf", { trashed: true, size: 1024, modifiedAt: old }),
        node("t3", "Archives", { kind: "folder", fileKind: "folder" as CloudNode["fileKind"], trashed: true, favorite: true, modifiedAt: old, deletedAt: old }),
      ];
      mount(<CloudModule />, { cloud: { ...base, list: async () => ok(page(trashed)) } });
      fireEvent.click(await screen.findByRole("button", { name: "Corbeille" }));
      await screen.findByText("devis.pdf");
      const grid = screen.getByRole("grid", { name: "Fichiers" });
      const rows = within(grid).getAllByRole("row").slice(1);
      expect(rows.map((row) => [row.getAttribute("aria-label"), (row as HTMLTableRowElement).cells[1]!.textContent])).toEqual([
        ["devis.pdf, Supprimé 10:05, 2\u00a0ko", "Supprimé 10:05"],
        ["plan.pdf, Supprimé 13 déc., 1\u00a0ko", "Supprimé 13 déc."],
        ["Archives, dossier, favori, Supprimé 13 déc.", "Supprimé 13 déc."],
      ]);
      fireEvent.click(screen.getByText("devis.pdf"));
      expect(within(screen.getByRole("complementary", { name: "Informations" })).getByText("Supprimé").nextElementSibling?.textContent).toContain("10:05");
    } finally {
      vi.useRealTimers();
    }
  });

  it("trashes at once outside the trash and shows a refusal", async () => {
    const calls = mount(<CloudModule />, {
      cloud: { ...base, trash: async () => err(appError("forbidden", "403", { userMessage: "Accès refusé." })) },
    });
    fireEvent.click(await screen.findByText("devis.pdf"));
    fireEvent.click(within(screen.getByRole("complementary", { name: "Informations" })).getByRole("button", { name: "Corbeille" }));
    expect(screen.queryByText("Supprimer définitivement ?")).toBeNull();
    expect(await screen.findByText("Accès refusé.")).toBeTruthy();
    expect(of(calls, "trash")[0]!.args[0]).toEqual(["f1"]);
  });

  it("asks before a final deletion and keeps the confirmation open with the failure", async () => {
    const trashed = node("t1", "ancien.pdf", { trashed: true });
    let fail = true;
    const calls = mount(<CloudModule />, {
      cloud: {
        ...base,
        list: async () => ok(page([trashed])),
        deleteForever: async () => (fail ? err(appError("network", "down", { userMessage: "Le serveur ne répond pas." })) : ok()),
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Corbeille" }));
    fireEvent.click(await screen.findByText("ancien.pdf"));
    fireEvent.click(screen.getByRole("button", { name: "Supprimer" }));
    expect(screen.getByText("« ancien.pdf » sera détruit sur le serveur.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Supprimer définitivement" }));
    expect(await screen.findByText("Le serveur ne répond pas.")).toBeTruthy();
    expect(screen.getByText("Supprimer définitivement ?")).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Supprimer définitivement" }));
    await waitFor(() => expect(screen.queryByText("Supprimer définitivement ?")).toBeNull());
    expect(of(calls, "deleteForever")).toHaveLength(2);
  });

  it.each([
    { quota: 10_240, text: "2 ko utilisés sur 10 ko", bar: true },
    // No limit declared (Nextcloud 31 answers -3): the space used alone, nothing to fill.
    { quota: null, text: "2 ko utilisés", bar: false },
  ])("shows the storage used against quota $quota", async ({ quota, text, bar }) => {
    mount(<CloudModule />, { cloud: { ...base, usage: async () => ok({ used: 2048, quota, byKind: {} }) } });
    expect(await screen.findByText((content) => content.replace(/\s/g, " ") === text)).toBeTruthy();
    expect(screen.queryAllByRole("progressbar", { name: "Occupation du stockage" })).toHaveLength(bar ? 1 : 0);
  });

  it("sends no rename for the same name or blanks", async () => {
    const calls = mount(<CloudModule />, { cloud: { ...base, rename: async () => ok(file) } });
    fireEvent.click(await screen.findByText("devis.pdf"));
    for (const text of ["devis.pdf", "   "]) {
      fireEvent.click(screen.getByRole("button", { name: "Renommer" }));
      const input = screen.getByLabelText("Nouveau nom");
      fireEvent.change(input, { target: { value: text } });
      fireEvent.keyDown(input, { key: "Enter" });
    }
    expect(of(calls, "rename")).toHaveLength(0);
  });

  it("sends a name being typed before a move away goes on", async () => {
    const calls = mount(<CloudModule />, { cloud: { ...base, rename: async () => ok({ ...file, name: "devis-signé.pdf" }) } });
    fireEvent.click(await screen.findByText("devis.pdf"));
    fireEvent.click(screen.getByRole("button", { name: "Renommer" }));
    fireEvent.change(screen.getByLabelText("Nouveau nom"), { target: { value: "devis-signé.pdf" } });
    const move = vi.fn();
    act(() => sousGarde(move));
    await waitFor(() => expect(move).toHaveBeenCalledTimes(1));
    expect(of(calls, "rename").map((c) => c.args)).toEqual([["f1", "devis-signé.pdf"]]);
  });

  // The panel's button goes with the entry: the focus goes to the entry that took its place.
  it.each([
    { action: "Corbeille", trashed: false, member: "trash", empty: "Nouveau dossier", said: "Mis à la corbeille" },
    { action: "Restaurer", trashed: true, member: "restore", empty: "Retour à l’accueil", said: "Restauré" },
  ])("puts the focus on the next entry after « $action » in the panel, else the one before, else on what the empty listing offers", async ({ action, trashed, member, empty, said }) => {
    const entries = ["a.pdf", "b.pdf", "c.pdf"].map((name, i) => node(`n${i}`, name, { trashed }));
    let listed = entries;
    mount(<CloudModule />, {
      cloud: {
        ...base,
        list: async () => ok(page(listed)),
        [member]: async (ids: readonly string[]) => {
          listed = listed.filter((n) => !ids.includes(n.id));
          return ok();
        },
      },
    });
    if (trashed) fireEvent.click(await screen.findByRole("button", { name: "Corbeille" }));
    for (const [gone, next] of [["b.pdf", "c.pdf"], ["c.pdf", "a.pdf"]] as const) {
      fireEvent.click(await screen.findByText(gone));
      const button = within(screen.getByRole("complementary", { name: "Informations" })).getByRole("button", { name: action });
      button.focus();
      fireEvent.click(button);
      // The row leaves without a word: the live region says what became of it.
      await waitFor(() => expect(screen.getByRole("region", { name: "Notifications" }).textContent).toContain(`${said}${gone}`));
      const focused = () => document.activeElement?.closest("tr");
      await waitFor(() => expect(focused()?.textContent).toContain(next));
      expect(focused()?.tabIndex).toBe(0);
      await waitFor(() => expect(screen.queryByText(gone)).toBeNull());
      expect(focused()?.textContent).toContain(next);
    }
    fireEvent.click(await screen.findByText("a.pdf"));
    fireEvent.click(within(screen.getByRole("complementary", { name: "Informations" })).getByRole("button", { name: action }));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("button", { name: empty })));
  });
});

describe("upload queue", () => {
  const blob = (size: number) => ({ name: "", size, slice: () => new Blob([new Uint8Array(0)]) });

  it("sends files one after the other, goes on after a throwing file and offers the plans only for a full quota", async () => {
    const releases: Array<() => void> = [];
    const calls = mount(<Probe />, {
      cloud: {
        upload: (input: UploadInput) =>
          new Promise((resolve, reject) => {
            releases.push(() => {
              if (input.file.name === "b.txt") reject(new Error("Le disque amovible a été retiré."));
              else if (input.file.name === "c.txt") resolve(err(appError("quota_exceeded", "507", { userMessage: "Votre espace est plein." })));
              else resolve(ok(node("n", input.file.name)));
            });
          }),
        list: async () => ok(page([])),
      },
    });
    act(() => probe!.enqueue([{ ...blob(10), name: "a.txt" }, { ...blob(10), name: "b.txt" }, { ...blob(10), name: "c.txt" }], "d1"));
    await waitFor(() => expect(releases).toHaveLength(1));
    expect(screen.getByText("Envoi en cours — 0/3")).toBeTruthy();
    await act(async () => releases[0]!());
    await waitFor(() => expect(screen.getByText("Envoi en cours — 1/3")).toBeTruthy());
    await waitFor(() => expect(releases).toHaveLength(2));
    await act(async () => releases[1]!());
    await waitFor(() => expect(releases).toHaveLength(3));
    expect(screen.getByText("Le disque amovible a été retiré.")).toBeTruthy();
    await act(async () => releases[2]!());
    expect(await screen.findByText("Votre espace est plein.")).toBeTruthy();
    expect(screen.getAllByRole("button", { name: "Voir les formules" })).toHaveLength(1);
    // Two of the three did not reach the server: the title says so rather than "3 traités".
    expect(screen.getByText("1 fichier traité, 2 non envoyés")).toBeTruthy();
    expect(of(calls, "upload").map((c) => (c.args[0] as UploadInput).parentId)).toEqual(["d1", "d1", "d1"]);
  });

  it("closes with a refused file in it, and the next file opens it again", async () => {
    let refuse = true;
    mount(<Probe />, {
      cloud: {
        upload: async (input: UploadInput) =>
          refuse ? err(appError("validation", "dir", { userMessage: "« Photos » est un dossier. Déposez des fichiers, pas des dossiers." })) : ok(node("n", input.file.name)),
        list: async () => ok(page([])),
      },
    });
    act(() => probe!.enqueue([{ ...blob(0), name: "Photos" }], null));
    const panel = await screen.findByRole("complementary", { name: "Envois de fichiers" });
    expect(await within(panel).findByText("1 fichier non envoyé")).toBeTruthy();
    fireEvent.click(within(panel).getByRole("button", { name: "Fermer" }));
    expect(screen.queryByRole("complementary", { name: "Envois de fichiers" })).toBeNull();
    refuse = false;
    act(() => probe!.enqueue([{ ...blob(4), name: "a.txt" }], null));
    expect(await screen.findByText("1 fichier traité")).toBeTruthy();
  });

  it("folds to its title line while a file is in flight, which cannot be dismissed", async () => {
    mount(<Probe />, { cloud: { upload: () => new Promise(() => undefined), list: async () => ok(page([])) } });
    act(() => probe!.enqueue([{ ...blob(4), name: "a.txt" }], null));
    const panel = await screen.findByRole("complementary", { name: "Envois de fichiers" });
    expect(within(panel).queryByRole("button", { name: "Fermer" })).toBeNull();
    fireEvent.click(within(panel).getByRole("button", { name: "Masquer le détail" }));
    expect(within(panel).queryByText("a.txt")).toBeNull();
    expect(within(panel).getByText("Envoi en cours — 0/1")).toBeTruthy();
    expect(within(panel).getByRole("button", { name: "Afficher le détail" }).getAttribute("aria-expanded")).toBe("false");
  });

  it.each([
    [["done"], false, "1 fichier traité"],
    [["done", "done"], false, "2 fichiers traités"],
    [["error"], false, "1 fichier non envoyé"],
    [["error", "error"], false, "2 fichiers non envoyés"],
    [["done", "error"], false, "1 fichier traité, 1 non envoyé"],
    [["done", "done", "error", "error", "error"], false, "2 fichiers traités, 3 non envoyés"],
    [["done", "error", "uploading"], true, "Envoi en cours — 1/3"],
  ] as const)("titles %j %s as « %s »", (statuses, active, title) => {
    const items = statuses.map((status, i) => ({ id: String(i), name: `f${i}`, size: 1, transferred: 0, status }));
    expect(titreDepot(items, active)).toBe(title);
  });

  it("ends with its account: another account or a sign-out cancels the file in flight and sends nothing more", async () => {
    const inFlight: UploadInput[] = [];
    const account = () => {
      const calls: Call[] = [];
      const { services } = recordingServices(
        {
          cloud: {
            // Never answers by itself: only a cancellation ends it, as a long file would.
            upload: (input: UploadInput) =>
              new Promise((resolve) => {
                inFlight.push(input);
                input.signal?.addEventListener("abort", () => resolve(err(appError("cancelled", "Envoi annulé"))));
              }),
            list: async () => ok(page([])),
          },
        },
        calls,
      );
      return { services, calls };
    };
    const tree = (services: ReturnType<typeof account>["services"]) => (
      <PlatformProvider platform={web}>
        <Providers services={services} client={testQueryClient()}>
          <UploadsProvider>
            <Probe />
            <FileDeposit />
          </UploadsProvider>
        </Providers>
      </PlatformProvider>
    );
    const first = account();
    const view = render(tree(first.services));
    act(() => probe!.enqueue([{ ...blob(10), name: "a.txt" }, { ...blob(10), name: "b.txt" }], "d1"));
    await waitFor(() => expect(inFlight).toHaveLength(1));
    expect(screen.getByText("Envoi en cours — 0/2")).toBeTruthy();

    const second = account();
    view.rerender(tree(second.services));
    await waitFor(() => expect(inFlight[0]!.signal?.aborted).toBe(true));
    await waitFor(() => expect(screen.queryByText(/Envoi en cours/)).toBeNull());
    expect(probe!.items).toEqual([]);
    act(() => probe!.enqueue([{ ...blob(10), name: "c.txt" }, { ...blob(10), name: "d.txt" }], null));
    await waitFor(() => expect(inFlight).toHaveLength(2));
    expect(of(first.calls, "upload").map((c) => (c.args[0] as UploadInput).file.name)).toEqual(["a.txt"]);
    expect(of(second.calls, "upload").map((c) => (c.args[0] as UploadInput).file.name)).toEqual(["c.txt"]);

    view.unmount();
    expect(inFlight[1]!.signal?.aborted).toBe(true);
    await new Promise((r) => setTimeout(r, 50));
    expect(inFlight).toHaveLength(2);
  });
});

let probe: ReturnType<typeof import("../../app/uploads").useUploads> | null = null;
function Probe() {
  probe = useUploadsHook();
  return null;
}
import { useUploads as useUploadsHook } from "../../app/uploads";

describe("share dialog", () => {
  const DAY = 86_400_000;
  const isoDay = (offset: number) => {
    const date = new Date(Date.now() + offset * DAY);
    const pad = (n: number) => String(n).padStart(2, "0");
    return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
  };
  const linkShare = { id: "s", nodeId: "f1", kind: "link", permission: "view", passwordProtected: true, expiresAt: null, createdAt: "" } as const;

  it("lists a share with its rights and its expiry day in full, without an hour", async () => {
    mount(<Partage noeud={node("f1", "devis.pdf")} onClose={() => undefined} />, {
      cloud: { listShares: async () => ok([{ ...linkShare, expiresAt: "2027-03-05T00:00:00" }]) },
    });
    const list = await screen.findByRole("region", { name: "Partages en cours" });
    const line = await within(list).findByText(/expire le/);
    expect(line.textContent).toMatch(/ · expire le 5 mars 2027$/);
    expect(line.className).not.toMatch(/truncate/);
  });

  it("offers the drop right only on folders, sends the expiry day as chosen and gives the new link's line the focus", async () => {
    let made = false;
    const calls = mount(<Partage noeud={node("f1", "devis.pdf")} onClose={() => undefined} />, {
      cloud: {
        listShares: async () => ok(made ? [linkShare] : []),
        createShare: async () => {
          made = true;
          return ok(linkShare);
        },
      },
    });
    expect(await screen.findByText("Cet élément n’est partagé avec personne.")).toBeTruthy();
    expect(screen.queryByText("Dépôt de fichiers")).toBeNull();
    fireEvent.change(screen.getByLabelText("Mot de passe"), { target: { value: " secret " } });
    fireEvent.change(screen.getByLabelText("Expire le"), { target: { value: isoDay(300) } });
    fireEvent.click(screen.getByRole("button", { name: "Créer le lien" }));
    await waitFor(() => expect(of(calls, "createShare")).toHaveLength(1));
    expect(of(calls, "createShare")[0]!.args[0]).toEqual({ nodeId: "f1", kind: "link", permission: "view", password: "secret", expiresAt: isoDay(300) });
    await waitFor(() => expect(document.activeElement?.getAttribute("data-partage")).toBe("s"));
    expect(within(document.activeElement as HTMLElement).getByRole("button", { name: "Retirer ce partage" })).toBeTruthy();
  });

  it("starts the expiry at tomorrow and refuses today before sending", async () => {
    const calls = mount(<Partage noeud={node("f1", "devis.pdf")} onClose={() => undefined} />, {
      cloud: { listShares: async () => ok([]), createShare: async () => ok(linkShare) },
    });
    const field = (await screen.findByLabelText("Expire le")) as HTMLInputElement;
    expect(field.min).toBe(isoDay(1));
    fireEvent.change(field, { target: { value: isoDay(0) } });
    fireEvent.click(screen.getByRole("button", { name: "Créer le lien" }));
    expect((await screen.findByRole("alert")).textContent).toBe("La date d’expiration doit être postérieure à aujourd’hui.");
    expect(of(calls, "createShare")).toHaveLength(0);
  });

  it("shows the server's own reason under the French sentence", async () => {
    const said = "Passwords are enforced for link and mail shares";
    mount(<Partage noeud={node("f1", "devis.pdf")} onClose={() => undefined} />, {
      cloud: {
        listShares: async () => ok([]),
        createShare: async () =>
          err(appError("forbidden", `403 sur OCS — ${said}`, { userMessage: "Vous n’avez pas les droits nécessaires sur cet élément.", details: { status: 403, reason: said, serverMessage: said } })),
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Créer le lien" }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe(`Vous n’avez pas les droits nécessaires sur cet élément.${said}`);
    expect(within(alert).getByText(said).tagName).toBe("SPAN");
  });

  it("lists each kind of share with its recipient and label, and removes any", async () => {
    const share = (id: string, kind: string, extra: Record<string, unknown>) => ({ ...linkShare, id, kind, passwordProtected: false, ...extra });
    const calls = mount(<Partage noeud={node("f1", "devis.pdf")} onClose={() => undefined} />, {
      cloud: {
        listShares: async () =>
          ok([
            share("1", "group", { recipient: "Comptabilité" }),
            share("2", "email", { recipient: "paul@exemple.fr" }),
            share("3", "federated", { recipient: "paul@autre.example", permission: "edit" }),
            share("4", "user", { targetUserId: "5f0c", recipient: "Bruno Martin" }),
            share("5", "link", { url: "https://cloud.test/s/abc" }),
          ]),
        revokeShare: async () => ok(undefined),
      },
    });
    await screen.findByText("Comptabilité", { exact: false });
    const list = within(screen.getByRole("region", { name: "Partages en cours" }));
    const line = (text: string) => list.getByText(text, { exact: false }).closest("li")!;
    expect(line("Comptabilité").textContent).toContain("Groupe · Lecture seule");
    expect(line("paul@exemple.fr").textContent).toContain("Par courriel · Lecture seule");
    expect(line("paul@exemple.fr").textContent).not.toContain("Lien public");
    expect(line("paul@autre.example").textContent).toContain("Compte fédéré · Modification");
    expect(line("Bruno Martin").textContent).toContain("Compte · Lecture seule");
    expect(line("https://cloud.test/s/abc").textContent).toContain("Lecture seule");
    fireEvent.click(within(line("paul@autre.example")).getByRole("button", { name: "Retirer ce partage" }));
    fireEvent.click(within(line("Comptabilité")).getByRole("button", { name: "Retirer ce partage" }));
    await waitFor(() => expect(of(calls, "revokeShare").map((c) => c.args[0])).toEqual(["3", "1"]));
  });
});

describe("synchronisation screen", () => {
  const account = { server: "https://cloud.example", username: "anne", displayName: "Anne" };
  /** The screen over an engine of anne's account, whose register last served `previous`. */
  const mountEngine = (invoke: NativeInvoke, previous: string) => {
    const memoire = { lire: () => previous, ecrire: () => undefined };
    const { services } = recordingServices({});
    render(
      <PlatformProvider platform={linux}>
        <MoteurProvider cloud={services.cloud} compte="anne@https://cloud.example" invoke={async () => invoke} memoire={memoire}>
          <SynchroDossiers />
        </MoteurProvider>
      </PlatformProvider>,
    );
  };
  it("holds an engine only in a signed-in session on a native desktop", () => {
    const cases = [
      { status: "connected", account, info: linux.info, expected: "anne@https://cloud.example" },
      { status: "demo", account: null, info: linux.info, expected: null },
      { status: "connected", account, info: web.info, expected: null },
      { status: "connected", account, info: { ...linux.info, id: "android" }, expected: null },
    ] as const;
    for (const c of cases) expect(compteSynchronise({ status: c.status, account: c.account }, c.info), c.status + c.info.id).toBe(c.expected);
  });

  it("says in the demonstration, which has no engine, that a real account is needed", () => {
    mount(<SynchroDossiers />, {}, linux);
    expect(screen.getByText(SANS_COMPTE_REEL)).toBeTruthy();
  });

  it("tells of an account change, and lists files set aside for size and for a refused name apart", async () => {
    const etat: EtatBrut = {
      reglages: { actif: false, destination: "/NorvelSuite" },
      dossiers: [{ chemin: "/home/anne/Documents", nom: "Documents", present: true, envoyes: 0 }],
      total_envoyes: 0,
      derniere_erreur: null,
      dernier_passage: 0,
      // As the scanner writes them: a bare path over 8 GiB, else the path and its reason.
      ecartes: [
        "/home/anne/Documents/Notes — 2026/disque.img",
        "/home/anne/Documents/Mariage — version longue.mkv",
        "/home/anne/Documents/a:b.txt — son nom contient un caractère que NorvelCloud refuse (\\ : * ? \" < > |)",
        "/home/anne/Documents/Plans?/toit.dwg — son nom contient un caractère que NorvelCloud refuse (\\ : * ? \" < > |)",
        "/home/anne/Documents/caf\uFFFD.txt — son nom n’est pas de l’UTF-8 valide : NorvelCloud ne peut pas le recevoir",
      ],
    };
    const names: string[] = [];
    const invoke = (async (nom: string) => {
      names.push(nom);
      return etat;
    }) as NativeInvoke;
    mountEngine(invoke, "lea@https://cloud.example");
    expect(await screen.findByText(/Ces dossiers étaient synchronisés avec un autre compte/)).toBeTruthy();
    expect(names.slice(0, 2)).toEqual(["synchro_reglages", "synchro_oublier"]);
    expect(screen.getByText(/2 fichiers de plus de 8 Go ont été écartés/)).toBeTruthy();
    expect(screen.getByText("/home/anne/Documents/Notes — 2026/disque.img")).toBeTruthy();
    // A name holding the separator is a name, whole, not a path and a reason.
    expect(screen.getByText("/home/anne/Documents/Mariage — version longue.mkv")).toBeTruthy();
    expect(screen.queryByText("version longue.mkv")).toBeNull();
    expect(screen.getByText("3 fichiers ne peuvent pas être envoyés sur NorvelCloud :")).toBeTruthy();
    // Each refused name with its own reason.
    expect(screen.getByText("/home/anne/Documents/a:b.txt")).toBeTruthy();
    expect(screen.getByText("Ce nom contient le caractère « : », que les fichiers partagés ne peuvent pas porter.")).toBeTruthy();
    expect(screen.getByText("/home/anne/Documents/Plans?/toit.dwg")).toBeTruthy();
    expect(screen.getByText("Dossier « Plans? » : Ce nom contient le caractère « ? », que les fichiers partagés ne peuvent pas porter.")).toBeTruthy();
    expect(screen.getByText("/home/anne/Documents/caf\uFFFD.txt")).toBeTruthy();
    expect(screen.getByText(/n’est pas de l’UTF-8 valide/)).toBeTruthy();
    expect(screen.getByText(/même réduit dans la zone de notification/)).toBeTruthy();
    expect(document.body.textContent).not.toMatch(/Windows|barre des tâches/);
  });

  it("does not show a folder as up to date while the last pass's failure stands", async () => {
    const etat: EtatBrut = {
      reglages: { actif: true, destination: "/NorvelSuite" },
      dossiers: [{ chemin: "/home/anne/Documents", nom: "Documents", present: true, envoyes: 3 }],
      total_envoyes: 3,
      derniere_erreur: "« d.txt » n’a pas pu être envoyé : Le serveur NorvelCloud est momentanément indisponible.",
      dernier_passage: 1,
      ecartes: [],
    };
    const invoke = (async (nom: string) => (nom === "synchro_prochains" ? [] : etat)) as NativeInvoke;
    mountEngine(invoke, "anne@https://cloud.example");
    expect(await screen.findByText("Erreur")).toBeTruthy();
    expect(screen.queryByLabelText("À jour sur NorvelCloud")).toBeNull();
  });
});
