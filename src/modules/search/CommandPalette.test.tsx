// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createActionsSearchProvider, createFederatedSearch, type SearchProvider } from "@norvel/core";
import { ok, type Capability, type SearchHit, type SearchQuery } from "@norvel/types";
import { consommerIntention } from "../../app/intentions";
import { useNavigation } from "../../app/navigation";
import { recordingServices } from "../../app/test-support";
import { FrameProviders, resetFrameState } from "../../shell/frame.testkit";
import { CommandPalette, degradedLine } from "./CommandPalette";
import { readRecent, rememberRecent } from "./recent-store";

const signOut = vi.fn(async () => undefined);
vi.mock("../../app/session", () => ({ useSession: () => ({ status: "connected", account: null, signOut }) }));

const ALL: Capability[] = ["mail.read", "mail.send", "cloud.browse", "cloud.upload", "calendar.read", "calendar.write", "tasks.read", "tasks.write", "contacts.read", "contacts.write", "ai.chat"];

const file = (id: string, title: string, extra: Partial<SearchHit> = {}): SearchHit => ({
  id,
  domain: "file",
  title,
  subtitle: "Clients / Verdier",
  score: 0.8,
  target: { module: "cloud", entityId: id, params: { folderId: "racine" } },
  ...extra,
});

const nav = () => useNavigation.getState();

function palette(options: { providers?: SearchProvider[]; capabilities?: Capability[] } = {}) {
  const capabilities = new Set(options.capabilities ?? ALL);
  const search = createFederatedSearch({
    providers: [...(options.providers ?? []), createActionsSearchProvider({ capabilities })],
    commands: { capabilities },
  });
  const { services } = recordingServices({ auth: { currentUser: () => null, restore: async () => ok(null) } });
  const onClose = vi.fn();
  const view = render(
    <FrameProviders services={{ ...services, search, capabilities }}>
      <button type="button">avant</button>
      <CommandPalette open onClose={onClose} />
    </FrameProviders>,
  );
  const input = screen.getByRole("combobox", { name: "Rechercher" });
  return { onClose, input, view };
}

const rows = () => screen.queryAllByRole("option");
const selected = () => rows().find((r) => r.getAttribute("aria-selected") === "true")?.textContent;
const type = (input: HTMLElement, text: string) => fireEvent.change(input, { target: { value: text } });

beforeEach(() => {
  resetFrameState();
});
afterEach(cleanup);

describe("the palette", () => {
  it("opens with the focus in its field, the quick actions and the recent items", () => {
    rememberRecent(file("cld-7", "Plan_cuisine.pdf"));
    const { input } = palette({ capabilities: ALL.filter((c) => c !== "mail.send") });
    expect(document.activeElement).toBe(input);
    const groups = screen.getAllByRole("group").map((g) => g.getAttribute("aria-label"));
    expect(groups).toEqual(["Actions rapides", "Récents"]);
    const quick = within(screen.getByRole("group", { name: "Actions rapides" })).getAllByRole("option");
    // Without mail.send there is no "Nouveau message".
    expect(quick.map((r) => r.textContent?.replace(/(Ctrl|Maj|\+|[A-Z0-9,]$).*$/, ""))).toHaveLength(6);
    expect(screen.queryByText("Nouveau message")).toBeNull();
    expect(within(screen.getByRole("group", { name: "Récents" })).getByText("Plan_cuisine.pdf")).toBeTruthy();
  });

  it("makes its results a Tab stop of their own, Tab going round between the field and them", () => {
    const { input } = palette();
    const results = screen.getByRole("listbox", { name: "Résultats" }).parentElement!;
    expect(results.tabIndex).toBe(0);
    expect(document.activeElement).toBe(input);
    results.focus();
    fireEvent.keyDown(results, { key: "Tab" });
    expect(document.activeElement).toBe(input);
    // The arrows still go through the rows from there.
    const first = selected();
    fireEvent.keyDown(results, { key: "ArrowDown" });
    expect(selected()).not.toBe(first);
  });

  it("moves through every row with the arrows, wrapping at both ends", () => {
    rememberRecent(file("cld-7", "Plan_cuisine.pdf"));
    const { input } = palette();
    const dialog = screen.getByRole("dialog", { name: "Recherche et commandes" });
    expect(selected()).toContain("Nouveau message");
    fireEvent.keyDown(input, { key: "ArrowUp" });
    expect(selected()).toContain("Plan_cuisine.pdf");
    fireEvent.keyDown(input, { key: "ArrowDown" });
    expect(selected()).toContain("Nouveau message");
    fireEvent.keyDown(input, { key: "ArrowDown" });
    expect(selected()).toContain("Nouveau dossier");
    fireEvent.mouseMove(rows()[3]!);
    expect(rows()[3]!.getAttribute("aria-selected")).toBe("true");
    expect(input.getAttribute("aria-activedescendant")).toBe(rows()[3]!.id);
    fireEvent.keyDown(dialog, { key: "Escape" });
  });

  it("answers commands at each keystroke and sets the command's intention before navigating", () => {
    const { input, onClose } = palette();
    type(input, "nouveau dossier");
    expect(screen.getByRole("group", { name: "Actions" })).toBeTruthy();
    expect(selected()).toContain("Nouveau dossier");
    const seen: (string | null)[] = [];
    const stop = useNavigation.subscribe((s) => seen.push(s.current.module === "cloud" ? (consommerIntention("cloud.newFolder")?.type ?? null) : null));
    fireEvent.keyDown(input, { key: "Enter" });
    stop();
    expect(seen).toEqual(["cloud.newFolder"]);
    expect(nav().current).toEqual({ module: "cloud", params: { action: "new-folder" } });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(readRecent()).toEqual([]);
  });

  it("runs the commands with a gesture of the frame", () => {
    const { input, onClose } = palette();
    type(input, "barre latérale");
    fireEvent.keyDown(input, { key: "Enter", ctrlKey: true });
    expect(nav().sidebarCollapsed).toBe(true);
    expect(onClose).not.toHaveBeenCalled();
    type(input, "thème sombre");
    fireEvent.keyDown(input, { key: "Enter", ctrlKey: true });
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    type(input, "demander");
    fireEvent.keyDown(input, { key: "Enter", ctrlKey: true });
    expect(nav().assistantOpen).toBe(true);
    type(input, "déconnecter");
    fireEvent.keyDown(input, { key: "Enter" });
    expect(signOut).toHaveBeenCalledTimes(1);
  });

  it("searches the domains after a pause, lists them by domain, remembers what is opened", async () => {
    const calls: string[] = [];
    const files: SearchProvider = {
      domain: "file",
      search: async (q) => {
        calls.push(q.text);
        return [file("cld-1", "Devis_Verdier.pdf"), file("cld-2", "Devis_Martin.pdf")];
      },
    };
    const mails: SearchProvider = { domain: "email", search: async () => [{ ...file("fil-1", "Devis d’avril"), domain: "email", target: { module: "mail", entityId: "fil-1" } }] };
    const { input, onClose } = palette({ providers: [files, mails] });
    type(input, "d");
    type(input, "de");
    type(input, "devis");
    await waitFor(() => expect(screen.getByRole("group", { name: "Fichiers" })).toBeTruthy());
    expect(calls).toEqual(["devis"]);
    expect(screen.getAllByRole("group").map((g) => g.getAttribute("aria-label"))).toEqual(["Mails", "Fichiers"]);
    const row = screen.getByRole("option", { name: /Devis_Martin\.pdf/ });
    expect(row.querySelector("mark")?.textContent).toBe("Devis");
    fireEvent.click(row);
    expect(nav().current).toEqual({ module: "cloud", entityId: "cld-2", params: { folderId: "racine" } });
    expect(readRecent().map((e) => e.hit.id)).toEqual(["cld-2"]);
    expect(onClose).toHaveBeenCalled();
  });

  it("ignores the late answer of a search that a keystroke replaced, and names the silent domains", async () => {
    let release: ((hits: SearchHit[]) => void) | null = null;
    const slow: SearchProvider = {
      domain: "file",
      search: (q: SearchQuery) =>
        q.text === "vieux"
          ? new Promise((resolve) => {
              release = resolve;
            })
          : Promise.resolve([file("cld-9", "Neuf.pdf")]),
    };
    const failing: SearchProvider = { domain: "email", search: async () => Promise.reject(new Error("503")) };
    const { input } = palette({ providers: [slow, failing] });
    type(input, "vieux");
    await waitFor(() => expect(release).not.toBeNull(), { timeout: 2000 });
    type(input, "neuf");
    expect(await screen.findByRole("option", { name: /Neuf\.pdf/ })).toBeTruthy();
    act(() => release!([file("cld-0", "Vieux.pdf")]));
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.queryByRole("option", { name: /Vieux/ })).toBeNull();
    expect(screen.getByText("Mails n’a pas répondu à temps.")).toBeTruthy();
    expect(degradedLine(["email", "file"])).toBe("Mails, Fichiers n’ont pas répondu à temps.");
  });

  it("shows what a domain slower than its limit finds once it answers, instead of « Aucun résultat »", async () => {
    let release: ((hits: SearchHit[]) => void) | null = null;
    const slow: SearchProvider = { domain: "file", search: () => new Promise((resolve) => (release = resolve)) };
    const { input } = palette({ providers: [slow, { domain: "email", search: async () => [] }] });
    type(input, "devis");
    expect(await screen.findByText("Fichiers n’a pas répondu à temps.", undefined, { timeout: 5000 })).toBeTruthy();
    expect(screen.getByText("Aucun résultat pour « devis »."));
    act(() => release!([file("cld-7", "Devis Moreau.pdf")]));
    expect(await screen.findByRole("option", { name: /Devis Moreau\.pdf/ })).toBeTruthy();
    expect(screen.queryByText("Fichiers n’a pas répondu à temps.")).toBeNull();
    expect(screen.queryByText("Aucun résultat pour « devis ».")).toBeNull();
  });

  it("leaves the text in front of the user when nothing matches, and offers the assistant", async () => {
    const { input, onClose } = palette({ providers: [{ domain: "file", search: async () => [] }] });
    type(input, "zzqx");
    expect(await screen.findByText("Aucun résultat pour « zzqx ».")).toBeTruthy();
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onClose).not.toHaveBeenCalled();
    expect(nav().current).toEqual({ module: "home" });
    fireEvent.click(screen.getByRole("button", { name: "Demander à NorvelIA" }));
    expect(nav().assistantOpen).toBe(true);
    expect(consommerIntention("ai.ask")).toEqual({ type: "ai.ask", question: "zzqx" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("shows a hostile title as text", async () => {
    const hostile = '<img src=x onerror="alert(1)">Devis';
    const { input } = palette({ providers: [{ domain: "file", search: async () => [file("x", hostile)] }] });
    type(input, "devis");
    const row = await screen.findByRole("option", { name: /onerror/ });
    expect(row.querySelector("img")).toBeNull();
    expect(row.textContent).toContain(hostile);
    expect(row.querySelector("mark")?.textContent).toBe("Devis");
  });
});
