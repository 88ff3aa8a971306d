// The page's boot: the platform, the native invoke function and native events are resolved
// before the first render, then the session decides what the window shows. The window is asked
// for in every case, the error screen included, so that a failure is seen rather than a window
// that never shows.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { prepareNativeEvents, resolvePlatform } from "@norvel/platform";
import { AppProviders } from "../app/providers";
import { repondreAuxDemandesDeQuitter } from "../app/quitter";
import { createSessionServices, prepareNativeInvoke } from "../app/services-factory";
import { SessionGate, SessionProvider } from "../app/session";
import { revealWindow } from "../platform/reveal";
import { AppShell } from "../shell/AppShell";
import { BootError } from "./boot-error";

export async function boot(): Promise<void> {
  const element = document.getElementById("root");
  if (!element) throw new Error("L'élément racine est introuvable.");
  const root = createRoot(element);
  // For the page's whole life, whatever it shows: the tray's « Quitter » waits for this answer.
  repondreAuxDemandesDeQuitter();
  try {
    const [platform] = await Promise.all([resolvePlatform(), prepareNativeInvoke(), prepareNativeEvents()]);
    root.render(
      <StrictMode>
        <SessionProvider createServices={createSessionServices}>
          <SessionGate onOpenLink={(url) => platform.shell.openExternal(url)} platform={platform}>
            {(services) => (
              <AppProviders services={services} platform={platform}>
                <AppShell />
              </AppProviders>
            )}
          </SessionGate>
        </SessionProvider>
      </StrictMode>,
    );
  } catch (error) {
    console.error("NorvelSuite n’a pas pu démarrer", error);
    root.render(
      <StrictMode>
        <BootError error={error} />
      </StrictMode>,
    );
  }
  void revealWindow();
}
