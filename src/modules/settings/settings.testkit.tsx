// The settings screen's tests: a platform whose notification, start-with-the-session and update
// services a test answers, under the session's providers.
import type { ReactElement } from "react";
import { render } from "@testing-library/react";
import { vi } from "vitest";
import { createWebPlatform, type Platform } from "@norvel/platform";
import { AiContextProvider } from "../../app/ai-context";
import { PlatformProvider } from "../../app/platform";
import { Providers, recordingServices, testQueryClient } from "../../app/test-support";
import { ThemeProvider } from "../../app/theme";
import { ok } from "@norvel/types";
import { USER } from "../screen-test-support";

export function nativePlatform(over: Partial<Platform> = {}): Platform {
  const web = createWebPlatform();
  return {
    ...web,
    info: { id: "linux", label: "Linux", osVersion: "Debian GNU/Linux 12 (bookworm) ", appVersion: "1.6.3", native: true },
    ...over,
  };
}

export function renderWith(ui: ReactElement, platform: Platform = createWebPlatform(), services: Parameters<typeof recordingServices>[0] = {}) {
  const { services: container } = recordingServices({ auth: { currentUser: () => USER, restore: async () => ok(null) }, ...services });
  return render(
    <Providers services={container} client={testQueryClient()}>
      <PlatformProvider platform={platform}>
        <ThemeProvider>
          <AiContextProvider>{ui}</AiContextProvider>
        </ThemeProvider>
      </PlatformProvider>
    </Providers>,
  );
}

export const fn = vi.fn;
