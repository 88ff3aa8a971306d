import "./screens.css";
import { StrictMode, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import { createWebPlatform } from "@norvel/platform";
import { ToastProvider } from "@norvel/ui";
import { AiContextProvider } from "../../../src/app/ai-context";
import { PlatformProvider } from "../../../src/app/platform";
import { createQueryClient } from "../../../src/app/queries";
import { ServicesProvider } from "../../../src/app/services";
import { CalendarModule } from "../../../src/modules/calendar";
import { ContactsModule } from "../../../src/modules/contacts";
import { TasksModule } from "../../../src/modules/tasks";
import { memoryServices } from "./memory-services";

// ?module=calendar|tasks|contacts and ?theme=dark, set before the first paint.
const params = new URLSearchParams(window.location.search);
document.documentElement.classList.toggle("dark", params.get("theme") === "dark");
const MODULES: Record<string, ComponentType> = { calendar: CalendarModule, tasks: TasksModule, contacts: ContactsModule };
const Module = MODULES[params.get("module") ?? "calendar"] ?? CalendarModule;

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QueryClientProvider client={createQueryClient()}>
      <PlatformProvider platform={createWebPlatform()}>
        <ServicesProvider services={memoryServices()}>
          <ToastProvider>
            <AiContextProvider>
              <div className="flex h-full bg-canvas text-ink">
                <Module />
              </div>
            </AiContextProvider>
          </ToastProvider>
        </ServicesProvider>
      </PlatformProvider>
    </QueryClientProvider>
  </StrictMode>,
);
