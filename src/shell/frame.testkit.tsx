// The providers the frame's tests need, around a recorded container and a given module table.
import type { ReactNode } from "react";
import { QueryClientProvider } from "@tanstack/react-query";
import type { Services } from "@norvel/core";
import { createLinuxPlatform } from "@norvel/platform";
import type { Platform } from "@norvel/platform";
import type { ModuleId } from "@norvel/types";
import { ToastProvider } from "@norvel/ui";
import { AiContextProvider } from "../app/ai-context";
import { oublierIntention } from "../app/intentions";
import { useNavigation } from "../app/navigation";
import { PlatformProvider } from "../app/platform";
import { ServicesProvider } from "../app/services";
import { testQueryClient } from "../app/test-support";
import { ThemeProvider } from "../app/theme";
import { ModuleTableContext, type ModuleLoader } from "./modules";

/** A module screen that says which place it shows. */
export function screenOf(name: string): ModuleLoader {
  return async () =>
    function Screen() {
      const current = useNavigation((s) => s.current);
      return (
        <h1>
          {name}
          {current.entityId ? ` ${current.entityId}` : ""}
        </h1>
      );
    };
}

export const EVERY_MODULE: Partial<Record<ModuleId, ModuleLoader>> = {
  home: screenOf("Écran Accueil"),
  mail: screenOf("Écran Mail"),
  cloud: screenOf("Écran Cloud"),
  calendar: screenOf("Écran Agenda"),
  tasks: screenOf("Écran Tâches"),
  contacts: screenOf("Écran Contacts"),
  settings: screenOf("Écran Paramètres"),
  docs: screenOf("Écran Documents"),
  ai: screenOf("Écran NorvelIA"),
};

export function resetFrameState(): void {
  useNavigation.setState({ sidebarCollapsed: false, assistantOpen: false });
  useNavigation.getState().forgetPlaces();
  oublierIntention();
  localStorage.clear();
}

export function FrameProviders({
  services,
  modules = EVERY_MODULE,
  platform = createLinuxPlatform(),
  children,
}: {
  services: Services;
  modules?: Partial<Record<ModuleId, ModuleLoader>>;
  platform?: Platform;
  children: ReactNode;
}) {
  return (
    <QueryClientProvider client={testQueryClient()}>
      <PlatformProvider platform={platform}>
        <ServicesProvider services={services}>
          <ThemeProvider>
            <ToastProvider>
              <AiContextProvider>
                <ModuleTableContext.Provider value={modules}>{children}</ModuleTableContext.Provider>
              </AiContextProvider>
            </ToastProvider>
          </ThemeProvider>
        </ServicesProvider>
      </PlatformProvider>
    </QueryClientProvider>
  );
}
