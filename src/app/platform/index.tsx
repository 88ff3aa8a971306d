// The resolved platform for the React tree. It is resolved once before the first render and
// never changes, so the context value is stable for the page's life.
import { applyAccelerator, type Platform, type PlatformConventions } from "@norvel/platform";
import { createContext, useContext, type ReactNode } from "react";

const PlatformContext = createContext<Platform | null>(null);

export interface PlatformProviderProps {
  platform: Platform;
  children?: ReactNode;
}

export function PlatformProvider({ platform, children }: PlatformProviderProps) {
  return <PlatformContext.Provider value={platform}>{children}</PlatformContext.Provider>;
}

export function usePlatform(): Platform {
  const platform = useContext(PlatformContext);
  if (!platform) throw new Error("usePlatform() a été appelé hors de <PlatformProvider>.");
  return platform;
}

export function useConventions(): PlatformConventions {
  return usePlatform().conventions;
}

/** "mod+K" as this platform writes it: "Ctrl+K", or "Cmd+K" on macOS. */
export function useAccelerator(accelerator: string): string {
  return applyAccelerator(accelerator, useConventions().primaryModifier);
}
