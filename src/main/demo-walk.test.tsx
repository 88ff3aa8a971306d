// @vitest-environment jsdom
// The demonstration walked through inside a stand-in of the shell: every native command the page
// sends is recorded, and none that reads or writes the user's real data may appear — not the
// keyring, not a mailbox, not the synchronisation register, not a local file's bytes.
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { resetChannelForTests } from "@norvel/shell/core";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installChannelScript } from "../platform/channel-script.testkit";
import { resetNativeInvokeForTests } from "../app/services-factory";

const { boot } = await import("./boot");

// Every module script loads on first use: give a loaded machine time.
const SLOW = { timeout: 45_000 };

/** Families and commands that touch what belongs to the user outside the page. */
const FORBIDDEN = [/^credentials_/, /^mail_/, /^synchro_/, /^read_file_chunk$/, /^open_chosen_path$/];

// What a desktop shell answers; anything else is refused as an unknown command, and recorded.
const ANSWERS: Record<string, unknown> = {
  platform_info: { os: "linux", os_version: "12", arch: "x86_64", app_version: "1.6.3", supports_tray: true, supports_autostart: true },
  ready_to_show: null,
  focus_main_window: null,
  set_unread_badge: null,
  credentials_backend: "trousseau de clés du système",
  credentials_account: null,
};

afterEach(() => {
  document.body.innerHTML = "";
  localStorage.clear();
  resetChannelForTests();
  resetNativeInvokeForTests();
  vi.restoreAllMocks();
});

async function visit(label: string, expected: RegExp | string) {
  // A module's button may carry a count after its name.
  const sidebar = screen.getByRole("navigation", { name: "Navigation principale" });
  fireEvent.click(within(sidebar).getByRole("button", { name: new RegExp(`^${label}`) }));
  expect(await screen.findAllByText(expected, {}, SLOW)).not.toHaveLength(0);
}

describe("the demonstration in the shell", () => {
  it("opens from the sign-in screen, draws every module, answers the assistant, signs out, and sends no forbidden command", async () => {
    document.body.innerHTML = '<div id="root"></div>';
    const shell = installChannelScript(ANSWERS);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    try {
      await boot();
      // Before the demonstration the sign-in screen asks the store whether an account is remembered.
      const enter = await screen.findByRole("button", { name: "Continuer en mode démonstration" }, SLOW);
      const before = shell.calls.length;
      fireEvent.click(enter);
      expect(await screen.findByText("Données de démonstration — aucun serveur n’est connecté.", {}, SLOW)).toBeTruthy();

      await visit("Mail", "Votre relevé de compte d’août est disponible");
      await visit("Cloud", "Chantiers 2026");
      // The folder synchronisation is the engine's, which the demonstration never runs.
      fireEvent.click(screen.getByRole("button", { name: "Synchroniser" }));
      expect(await screen.findByRole("dialog", { name: "Synchroniser mes dossiers" })).toBeTruthy();
      fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
      await visit("Agenda", "Point d’équipe du lundi");
      await visit("Tâches", "Confirmer la nouvelle date de livraison du quartz");
      await visit("Contacts", "Claire Verdier");
      await visit("Docs", /La démonstration n’a pas de serveur de documents/);
      // The gallery shows the drive's pictures through the demonstration's own preview addresses.
      await visit("Photos", /NorvelPhotos/);
      fireEvent.click(await screen.findByTitle("Rousseau_avant_travaux_01.jpg", {}, SLOW));
      await waitFor(() => expect(document.querySelector('img[src^="data:image/svg+xml"]')).not.toBeNull(), SLOW);
      fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
      await visit("NorvelIA", /NorvelIA/);

      const question = await screen.findByRole("textbox", { name: /question|message|NorvelIA/i }, SLOW);
      fireEvent.change(question, { target: { value: "Où en est le devis Verdier ?" } });
      fireEvent.keyDown(question, { key: "Enter" });
      expect(await screen.findByText(/Voici ce que j’ai trouvé au sujet du devis Verdier/, {}, { timeout: 60_000 })).toBeTruthy();

      fireEvent.click(screen.getByRole("button", { name: /Julien Marchal|Compte de/ }));
      fireEvent.click(await screen.findByRole("menuitem", { name: "Se déconnecter" }));
      expect(await screen.findByRole("button", { name: "Continuer en mode démonstration" }, SLOW)).toBeTruthy();

      const commands = shell.calls.slice(before).map(([command]) => command);
      const forbidden = commands.filter((c) => FORBIDDEN.some((pattern) => pattern.test(c)));
      expect(forbidden).toEqual([]);
      // Only the page's own preferences were written, never a secret.
      await waitFor(() => expect(Object.keys(localStorage).every((key) => key.startsWith("norvel."))).toBe(true));
    } finally {
      shell.remove();
    }
  }, 400_000);
});
