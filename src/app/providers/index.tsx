// The providers of one open session, from the outside in. The session gate mounts this tree only
// while a session is open, so each session starts with an empty cache and its own container.
import { useState, type ReactNode } from "react";
import { QueryClientProvider } from "@tanstack/react-query";
import type { Services } from "@norvel/core";
import type { Platform } from "@norvel/platform";
import { ToastProvider } from "@norvel/ui";
import { AiContextProvider } from "../ai-context";
import { PlatformProvider } from "../platform";
import { createQueryClient } from "../queries";
import { ServicesProvider } from "../services";
import { ThemeProvider } from "../theme";

export interface AppProvidersProps {
  services: Services;
  platform: Platform;
  children?: ReactNode;
}

export function AppProviders({ services, platform, children }: AppProvidersProps) {
  const [client] = useState(createQueryClient);
  return (
    <QueryClientProvider client={client}>
      <PlatformProvider platform={platform}>
        <ServicesProvider services={services}>
          <ThemeProvider>
            <ToastProvider>
              <AiContextProvider>{children}</AiContextProvider>
            </ToastProvider>
          </ThemeProvider>
        </ServicesProvider>
      </PlatformProvider>
    </QueryClientProvider>
  );
}
