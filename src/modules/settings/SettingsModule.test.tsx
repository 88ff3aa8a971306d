// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { resetChannelForTests } from "@norvel/shell/core";
import type { Platform, UpdateService } from "@norvel/platform";
import { useNavigation } from "../../app/navigation";
import { resetNativeInvokeForTests } from "../../app/services-factory";
import { installChannelScript, type InstalledChannel } from "../../platform/channel-script.testkit";
import { oublierTrousseauPourTests } from "../mail/trousseau";
import { windowWidth } from "../screen-test-support";
import { nativePlatform, renderWith } from "./settings.testkit";
import { SettingsModule } from "./SettingsModule";

let shell: InstalledChannel | undefined;
beforeEach(() => {
  windowWidth(1400);
  useNavigation.getState().forgetPlaces();
});
afterEach(() => {
  cleanup();
  shell?.remove();
  shell = undefined;
  resetChannelForTests();
  resetNativeInvokeForTests();
  oublierTrousseauPourTests();
});

function open(section: string | null, platform?: Platform) {
  useNavigation.getState().navigate(section ? { module: "settings", params: { section } } : { module: "settings" });
  return renderWith(<SettingsModule />, platform);
}

const sectionNames = () => within(screen.getByRole("navigation", { name: "Sections des paramètres" })).getAllByRole("button").map((b) => b.textContent);

describe("SettingsModule", () => {
  it("lists its sections, the system's under the platform's own name and only inside the shell", () => {
    open("services");
    expect(sectionNames()).toEqual(["Compte", "Apparence", "Notifications", "Comptes et services", "Messagerie", "NorvelIA", "Confidentialité et sécurité", "À propos"]);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Comptes et services");
    expect(screen.getByRole("button", { name: "Comptes et services" }).getAttribute("aria-current")).toBe("page");
    const messagerie = screen.getByRole("region", { name: "Messagerie" });
    const rows = [...messagerie.querySelectorAll("li")].map((li) => [li.textContent, li.getAttribute("data-served")]);
    expect(rows).toEqual([["mail.read", "true"], ["mail.send", "false"], ["mail.folders", "false"], ["mail.search", "false"]]);
    cleanup();

    open(null, nativePlatform());
    expect(sectionNames()).toContain("Linux");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Compte");
  });

  it("sends the test notification, asking for the permission first", async () => {
    const notify = vi.fn(async () => undefined);
    let grant = false;
    const notifications = {
      isPermissionGranted: vi.fn(async () => false),
      requestPermission: vi.fn(async () => grant),
      notify,
      setBadgeCount: async () => undefined,
    };
    open("notifications", nativePlatform({ notifications }));
    const button = screen.getByRole("button", { name: "Envoyer une notification de test" });
    fireEvent.click(button);
    expect(await screen.findByText("Autorisation refusée par le système.")).toBeTruthy();
    expect(notify).not.toHaveBeenCalled();

    grant = true;
    fireEvent.click(button);
    await waitFor(() => expect(notify).toHaveBeenCalledWith({ title: "NorvelSuite", body: "Voici à quoi ressemble une notification." }));
  });

  it("switches start with the session and shows the state the system answers", async () => {
    let on = true;
    const autostart = {
      available: true,
      isEnabled: vi.fn(async () => on),
      enable: vi.fn(async () => void (on = true)),
      disable: vi.fn(async () => void (on = false)),
    };
    open("system", nativePlatform({ autostart }));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Linux");
    const toggle = screen.getByRole("switch", { name: /Démarrer avec le système/ });
    await waitFor(() => expect(toggle.getAttribute("aria-checked")).toBe("true"));
    fireEvent.click(toggle);
    await waitFor(() => expect(toggle.getAttribute("aria-checked")).toBe("false"));
    expect(autostart.disable).toHaveBeenCalledTimes(1);
    cleanup();

    open("system", nativePlatform({ autostart: { ...autostart, available: false } }));
    expect(screen.getByRole("switch", { name: /Démarrer avec le système/ }).hasAttribute("disabled")).toBe(true);
  });

  it.each([
    {
      name: "a keyring that answers",
      shell: { credentials_backend: "trousseau de clés du système" },
      values: ["Trousseau de clés du système", "Assurée par le système d’exploitation", "Aucun mot de passe n’y est écrit"],
      text: /confié au trousseau de clés de votre session/,
    },
    {
      name: "no Secret Service on the bus",
      shell: { credentials_backend: () => Promise.reject("Le trousseau de clés du système est injoignable.") },
      values: ["Aucun magasin sécurisé", "Aucune : aucun magasin sécurisé ne répond", "Aucun mot de passe n’y est écrit"],
      text: /Aucun trousseau de clés ne répond sur cette session/,
    },
    {
      name: "a plain browser",
      shell: null,
      values: ["Aucun magasin sécurisé", "Aucune : aucun magasin sécurisé ne répond", "Aucun mot de passe n’y est écrit"],
      text: /Aucun trousseau de clés ne répond/,
    },
  ])("says where the password lives as the store answers: $name", async ({ shell: answers, values, text }) => {
    if (answers) shell = installChannelScript(answers, { callable: true });
    open("privacy");
    const card = screen.getByRole("region", { name: "Où vit votre mot de passe" });
    await waitFor(() => expect([...card.querySelectorAll("dd")].map((d) => d.textContent)).toEqual(values));
    expect(within(card).getByText(text)).toBeTruthy();
    expect(card.textContent).not.toMatch(/navigateur/);
  });

  it("checks for an update by hand and installs it with its progress", async () => {
    let install: (onProgress?: (r: number, t: number | null) => void) => Promise<{ ok: true } | { ok: false; message: string }> = async () => ({
      ok: false,
      message: "La signature de la mise à jour ne correspond pas.",
    });
    const answers = [
      { kind: "unsupported", message: "Cette copie de NorvelSuite est installée dans un dossier du système : c’est le gestionnaire de paquets du système qui la met à jour." },
      { kind: "unsupported" },
      { kind: "up_to_date" },
      { kind: "error", message: "Le serveur de mise à jour ne répond pas. Réessayez plus tard." },
      { kind: "available", version: "1.7.0", notes: "Corrections.\nAméliorations." },
    ] as const;
    let n = 0;
    const updates: UpdateService = { available: true, check: async () => answers[n++]!, install: (p) => install(p) };
    open("about", nativePlatform({ updates }));
    const values = [...document.querySelectorAll("dd")].map((d) => d.textContent);
    expect(values).toEqual(["1.6.3", "Linux Debian GNU/Linux 12 (bookworm)", "Application native"]);
    const check = screen.getByRole("button", { name: "Rechercher les mises à jour" });
    for (const expected of [
      "Cette copie de NorvelSuite est installée dans un dossier du système : c’est le gestionnaire de paquets du système qui la met à jour.",
      "Les mises à jour automatiques ne sont pas disponibles ici.",
      "NorvelSuite est à jour.",
      "Le serveur de mise à jour ne répond pas. Réessayez plus tard.",
    ]) {
      fireEvent.click(check);
      expect(await screen.findByText(expected)).toBeTruthy();
    }
    fireEvent.click(check);
    const box = await screen.findByRole("group", { name: "Version 1.7.0 disponible." });
    expect(within(box).getByText(/Corrections\./).textContent).toBe("Corrections.\nAméliorations.");

    fireEvent.click(within(box).getByRole("button", { name: "Installer et redémarrer" }));
    expect(await within(box).findByText("La signature de la mise à jour ne correspond pas.")).toBeTruthy();

    let progress: ((r: number, t: number | null) => void) | undefined;
    install = (p) => {
      progress = p;
      return new Promise(() => undefined);
    };
    fireEvent.click(within(box).getByRole("button", { name: "Installer et redémarrer" }));
    await act(async () => progress!(1_048_576, 4_194_304));
    expect(within(box).getByRole("progressbar", { name: "Téléchargement" }).getAttribute("aria-valuenow")).toBe("25");
    expect(within(box).getByText("1 Mo sur 4 Mo — l’application redémarrera toute seule.")).toBeTruthy();
    expect(check.hasAttribute("disabled")).toBe(true);
  });
});

describe("the theme choice", () => {
  it("is one Tab stop, the chosen theme, and the arrows choose around the group", () => {
    open("appearance");
    const group = screen.getByRole("radiogroup", { name: "Thème" });
    const radios = within(group).getAllByRole("radio");
    const chosen = () => radios.filter((r) => r.getAttribute("aria-checked") === "true").map((r) => r.textContent);
    const stops = () => radios.filter((r) => r.tabIndex === 0).map((r) => r.textContent);
    expect(stops()).toEqual(chosen());
    const start = radios.findIndex((r) => r.getAttribute("aria-checked") === "true");
    fireEvent.keyDown(radios[start]!, { key: "ArrowRight" });
    const next = radios[(start + 1) % radios.length]!;
    expect(chosen()).toEqual([next.textContent]);
    expect(document.activeElement).toBe(next);
    expect(stops()).toEqual([next.textContent]);
    fireEvent.keyDown(next, { key: "ArrowUp" });
    fireEvent.keyDown(radios[start]!, { key: "ArrowLeft" });
    expect(chosen()).toEqual([radios[(start + radios.length - 1) % radios.length]!.textContent]);
  });
});
