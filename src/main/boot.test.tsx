// @vitest-environment jsdom
import { screen, waitFor } from "@testing-library/react";
import { resetChannelForTests } from "@norvel/shell/core";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installChannelScript } from "../platform/channel-script.testkit";
import { resetNativeInvokeForTests } from "../app/services-factory";

const platformHolder = vi.hoisted(() => ({ failure: null as Error | null }));
vi.mock("@norvel/platform", async (original) => {
  const real = await original<typeof import("@norvel/platform")>();
  return {
    ...real,
    resolvePlatform: async () => {
      if (platformHolder.failure) throw platformHolder.failure;
      return real.createWebPlatform();
    },
  };
});

const { boot } = await import("./boot");

// The boot loads the shell's modules on demand: give a loaded machine time.
const SLOW = { timeout: 8000 };

afterEach(() => {
  document.body.innerHTML = "";
  platformHolder.failure = null;
  resetChannelForTests();
  resetNativeInvokeForTests();
  vi.restoreAllMocks();
});

describe("boot", () => {
  it("stops without a root element", async () => {
    await expect(boot()).rejects.toThrow("L'élément racine est introuvable.");
  });

  it("renders the error screen when the platform cannot be resolved, and still asks for the window", async () => {
    document.body.innerHTML = '<div id="root"></div>';
    const shell = installChannelScript({ credentials_backend: "trousseau de clés du système", ready_to_show: null });
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    platformHolder.failure = new Error("platform_info ne répond pas");
    try {
      await boot();
      expect(await screen.findByRole("heading", { name: "NorvelSuite n’a pas pu démarrer" }, SLOW)).toBeTruthy();
      expect(screen.getByText("platform_info ne répond pas")).toBeTruthy();
      expect(logged).toHaveBeenCalledWith("NorvelSuite n’a pas pu démarrer", platformHolder.failure);
      await waitFor(() => expect(shell.calls.map(([c]) => c)).toContain("ready_to_show"), SLOW);
    } finally {
      shell.remove();
    }
  });

  it("a failure that is no error object reads Erreur inconnue.", async () => {
    document.body.innerHTML = '<div id="root"></div>';
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    platformHolder.failure = "rien" as unknown as Error;
    await boot();
    expect(await screen.findByText("Erreur inconnue.", {}, SLOW)).toBeTruthy();
  });

  it("outside the shell, ends on the sign-in screen", async () => {
    document.body.innerHTML = '<div id="root"></div>';
    await boot();
    expect(await screen.findByRole("button", { name: "Se connecter" }, SLOW)).toBeTruthy();
    expect(screen.getByText("Aucun magasin sécurisé n’est disponible ici. Votre mot de passe ne sera pas conservé.")).toBeTruthy();
  });
});
