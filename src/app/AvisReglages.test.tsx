// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createLinuxPlatform, unknownNativeEnvironment } from "@norvel/platform";
import { AvisReglages, oublierAvisReglagesMasque } from "./AvisReglages";
import { PlatformProvider } from "./platform";

const FOLDER = "/home/lea/.config/fr.norvelsuite.desktop";

afterEach(() => {
  cleanup();
  oublierAvisReglagesMasque();
});

function mount(folder?: string) {
  const platform = createLinuxPlatform({ ...unknownNativeEnvironment, ...(folder !== undefined ? { unwritableSettingsFolder: folder } : {}) });
  return render(
    <PlatformProvider platform={platform}>
      <AvisReglages />
    </PlatformProvider>,
  );
}

describe("AvisReglages", () => {
  it("names the folder the settings cannot be written to, and what will be lost", () => {
    mount(FOLDER);
    expect(screen.getByRole("status").textContent).toBe(
      `NorvelSuite ne peut pas écrire dans ${FOLDER} : la taille de la fenêtre et vos préférences ne seront pas conservées à la fermeture.`,
    );
  });

  it("says nothing where the settings can be kept", () => {
    mount();
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("once dismissed, stays dismissed for the run: the application's frame does not say it again", () => {
    const signInScreen = mount(FOLDER);
    fireEvent.click(screen.getByRole("button", { name: "Masquer ce message" }));
    expect(screen.queryByRole("status")).toBeNull();
    signInScreen.unmount();
    mount(FOLDER);
    expect(screen.queryByRole("status")).toBeNull();
  });
});
