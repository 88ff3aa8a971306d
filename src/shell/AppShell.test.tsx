// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { ok, type Task } from "@norvel/types";
import { installFakeShell, type FakeShell } from "../../packages/platform/src/test-support";
import { consommerIntention } from "../app/intentions";
import { useNavigation } from "../app/navigation";
import { recordingServices } from "../app/test-support";
import { AppShell } from "./AppShell";
import { endOfToday } from "./Sidebar";
import { EVERY_MODULE, FrameProviders, resetFrameState, screenOf } from "./frame.testkit";
import type { ModuleLoader } from "./modules";

const signOut = vi.fn(async () => undefined);
vi.mock("../app/session", () => ({ useSession: () => ({ status: "connected", account: null, signOut }) }));

let shell: FakeShell | null = null;

beforeEach(() => {
  resetFrameState();
  signOut.mockClear();
});
afterEach(() => {
  cleanup();
  shell?.remove();
  shell = null;
});

function frame(options: { modules?: Partial<Record<string, ModuleLoader>>; answers?: Parameters<typeof recordingServices>[0]; demo?: boolean } = {}) {
  const answers = { ...options.answers, auth: { currentUser: () => null, restore: async () => ok(null), ...options.answers?.auth } };
  const { services, calls } = recordingServices(answers);
  const container = options.demo ? { ...services, isDemo: true } : services;
  render(
    <FrameProviders services={container} modules={options.modules ?? EVERY_MODULE}>
      <AppShell />
    </FrameProviders>,
  );
  return { calls };
}

const nav = () => useNavigation.getState();

describe("the frame", () => {
  it("draws the bars and offers only the modules whose screen is in the table", async () => {
    frame({ modules: { home: screenOf("Écran Accueil"), cloud: screenOf("Écran Cloud") } });
    expect(await screen.findByRole("heading", { name: "Écran Accueil" })).toBeTruthy();
    const sidebar = screen.getByRole("navigation", { name: "Navigation principale" });
    const entries = within(sidebar).getAllByRole("button").map((b) => b.textContent?.trim());
    expect(entries).toEqual(expect.arrayContaining(["Accueil", "Cloud"]));
    expect(entries).not.toContain("Mail");
    expect(screen.getByRole("button", { name: /^Rechercher dans NorvelSuite/ })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Réduire" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Agrandir" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Fermer" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Précédent" }).hasAttribute("disabled")).toBe(true);

    fireEvent.click(within(sidebar).getByRole("button", { name: "Cloud" }));
    expect(await screen.findByRole("heading", { name: "Écran Cloud" })).toBeTruthy();
    expect(within(sidebar).getByRole("button", { name: "Cloud" }).getAttribute("aria-current")).toBe("page");
    expect(screen.getByRole("button", { name: "Précédent" }).hasAttribute("disabled")).toBe(false);
    // A shortcut to a module that is not offered does nothing.
    fireEvent.keyDown(window, { key: "é", code: "Digit2", ctrlKey: true });
    expect(nav().current.module).toBe("cloud");
  });

  it("puts the focus on the new screen's heading and announces the module, unless the screen took the focus itself", async () => {
    const Mail: ModuleLoader = async () =>
      function Mail() {
        return (
          <>
            <input aria-label="Champ du mail" autoFocus />
            <h1>Écran Mail</h1>
          </>
        );
      };
    frame({ modules: { ...EVERY_MODULE, mail: Mail } });
    const home = await screen.findByRole("heading", { name: "Écran Accueil" });
    await waitFor(() => expect(document.activeElement).toBe(home));
    const live = document.querySelector("main [aria-live=polite]");
    expect(live?.textContent).toBe("Accueil");
    // From a shortcut, with the focus left on the body.
    (document.activeElement as HTMLElement).blur();
    fireEvent.keyDown(window, { key: "é", code: "Digit3", ctrlKey: true });
    const cloud = await screen.findByRole("heading", { name: "Écran Cloud" });
    await waitFor(() => expect(document.activeElement).toBe(cloud));
    expect(live?.textContent).toBe("Cloud");
    // From the sidebar's entry, which the old screen does not keep.
    fireEvent.click(within(screen.getByRole("navigation", { name: "Navigation principale" })).getByRole("button", { name: "Agenda" }));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("heading", { name: "Écran Agenda" })));
    expect(live?.textContent).toBe("Agenda");
    act(() => nav().navigate({ module: "mail" }));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Champ du mail" })));
    expect(live?.textContent).toBe("Mail");
  });

  it("contains a module that throws while the sidebar still navigates, and retries it afresh", async () => {
    let fail = true;
    const spy = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const Broken: ModuleLoader = async () =>
      function Mail() {
        if (fail) throw new TypeError("lecture de undefined");
        return <h1>Mail réparé</h1>;
      };
    frame({ modules: { ...EVERY_MODULE, mail: Broken } });
    act(() => nav().navigate({ module: "mail" }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("Mail n’a pas pu s’afficher");
    expect(alert.textContent).toContain("Une erreur inattendue est survenue dans ce module. Le reste de NorvelSuite continue de fonctionner.");
    expect(alert.textContent).toContain("TypeError : lecture de undefined");
    expect(spy.mock.calls.some((c) => c[0] === "NorvelSuite — échec du module « Mail »")).toBe(true);

    fail = false;
    fireEvent.click(within(alert).getByRole("button", { name: "Réessayer" }));
    expect(await screen.findByRole("heading", { name: "Mail réparé" })).toBeTruthy();

    fail = true;
    act(() => nav().navigate({ module: "home" }));
    act(() => nav().navigate({ module: "mail", entityId: "x" }));
    await screen.findByRole("alert");
    fireEvent.click(within(screen.getByRole("navigation", { name: "Navigation principale" })).getByRole("button", { name: "Agenda" }));
    expect(await screen.findByRole("heading", { name: "Écran Agenda" })).toBeTruthy();
    spy.mockRestore();
  });

  it("shows the same error for a module whose code fails to load, and loads it again on retry", async () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => undefined);
    let attempts = 0;
    const flaky: ModuleLoader = async () => {
      attempts += 1;
      if (attempts === 1) throw new Error("Failed to fetch dynamically imported module");
      return () => <h1>Contacts chargés</h1>;
    };
    frame({ modules: { ...EVERY_MODULE, contacts: flaky } });
    act(() => nav().navigate({ module: "contacts" }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("Contacts n’a pas pu s’afficher");
    fireEvent.click(within(alert).getByRole("button", { name: "Réessayer" }));
    expect(await screen.findByRole("heading", { name: "Contacts chargés" })).toBeTruthy();
    expect(attempts).toBe(2);
    spy.mockRestore();
  });

  it("keeps a module mounted between two places of it", async () => {
    let mounts = 0;
    const counting: ModuleLoader = async () =>
      function Cloud() {
        const entity = useNavigation((s) => s.current.entityId);
        const [id] = useStateOnce(() => (mounts += 1));
        return <h1>{`Cloud ${entity ?? "racine"} montage ${id}`}</h1>;
      };
    frame({ modules: { ...EVERY_MODULE, cloud: counting } });
    act(() => nav().navigate({ module: "cloud" }));
    await screen.findByRole("heading", { name: /Cloud racine/ });
    act(() => nav().navigate({ module: "cloud", entityId: "d1" }));
    expect(screen.getByRole("heading").textContent).toBe("Cloud d1 montage 1");
  });

  it("answers the shortcuts, and sets an intention before going to its module", async () => {
    frame();
    fireEvent.keyDown(window, { key: "T", code: "KeyT", ctrlKey: true, shiftKey: true });
    expect(nav().current.module).toBe("tasks");
    expect(consommerIntention("tasks.new")).toEqual({ type: "tasks.new" });
    fireEvent.keyDown(window, { key: "b", code: "KeyB", ctrlKey: true });
    expect(nav().sidebarCollapsed).toBe(true);
    fireEvent.keyDown(window, { key: "ArrowLeft", code: "ArrowLeft", altKey: true });
    expect(nav().current.module).toBe("home");
    fireEvent.keyDown(window, { key: "I", code: "KeyI", ctrlKey: true, shiftKey: true });
    expect(nav().assistantOpen).toBe(true);
    expect(consommerIntention("ai.ask")).toEqual({ type: "ai.ask", question: "" });
    expect(await screen.findByRole("complementary", { name: "NorvelIA" })).toBeTruthy();
  });

  it("turns the tray's actions into intentions, opens the palette for a search, and ignores others", async () => {
    shell = installFakeShell({});
    frame();
    const emit = (payload: string) => act(() => shell!.emit("norvel://tray-action", payload));
    await waitFor(() => {
      emit("new_mail");
      expect(nav().current.module).toBe("mail");
    });
    expect(consommerIntention("mail.compose")).toEqual({ type: "mail.compose" });
    act(() => nav().navigate({ module: "cloud" }));
    emit("quit-now");
    emit("");
    expect(nav().current.module).toBe("cloud");
    expect(screen.queryByRole("dialog")).toBeNull();
    emit("search");
    expect(await screen.findByRole("dialog", { name: "Recherche et commandes" })).toBeTruthy();
    expect(nav().current.module).toBe("cloud");
    emit("new_task");
    expect(nav().current.module).toBe("tasks");
    // The window's close is the native side's business: the page changes nothing.
    emit("noop");
    act(() => shell!.emit("norvel://close-requested", null));
    expect(nav().current.module).toBe("tasks");
  });

  it("offers the demonstration's banner, whose link opens the services section and which can be hidden", () => {
    frame({ demo: true });
    const banner = screen.getByRole("status");
    expect(banner.textContent).toContain("Données de démonstration — aucun serveur n’est connecté.");
    fireEvent.click(within(banner).getByRole("button", { name: "Configurer un service" }));
    expect(nav().current).toEqual({ module: "settings", params: { section: "services" } });
    fireEvent.click(within(banner).getByRole("button", { name: "Masquer ce message" }));
    expect(screen.queryByText("Données de démonstration — aucun serveur n’est connecté.")).toBeNull();
  });

  it("signs out through the session from the account menu", async () => {
    const user = { id: "anne", email: "anne@atelier.fr", displayName: "Anne Roux", firstName: "Anne", permissions: [] };
    frame({ answers: { auth: { currentUser: () => user, restore: async () => ok(null) } } });
    fireEvent.click(await screen.findByRole("button", { name: /Anne Roux/ }));
    // The open menu lies in the landmark it belongs to.
    expect((await screen.findByRole("menu", { name: "Compte" })).closest("nav")?.getAttribute("aria-label")).toBe("Navigation principale");
    fireEvent.click(await screen.findByRole("menuitem", { name: "Se déconnecter" }));
    expect(signOut).toHaveBeenCalledTimes(1);
  });
});

describe("the tasks counter", () => {
  it("counts an open task due earlier today and one overdue, not one due tomorrow", async () => {
    const now = new Date();
    const at = (days: number, hours: number) => {
      const d = new Date(now);
      d.setDate(d.getDate() + days);
      d.setHours(hours, 0, 0, 0);
      return d.toISOString();
    };
    const task = (id: string, dueAt: string | null) => ({ id, dueAt, status: "todo" }) as unknown as Task;
    frame({
      answers: {
        tasks: { listTasks: async () => ok({ items: [task("a", at(0, 1)), task("b", at(-7, 9)), task("c", at(1, 0)), task("d", null)], nextCursor: null }) },
      },
    });
    const entry = screen.getByRole("button", { name: /Tâches/ });
    await waitFor(() => expect(entry.textContent).toBe("Tâches2"));
    expect(endOfToday(new Date(2026, 8, 3, 10)) - new Date(2026, 8, 4).getTime()).toBe(-1);
  });
});

/** A value computed once per mount. */
function useStateOnce<T>(make: () => T): [T] {
  const [value] = useState(make);
  return [value];
}
