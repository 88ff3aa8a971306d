import type { PlatformConventions } from "./ports";

/** "mod+K" becomes "Ctrl+K" or "Cmd+K": only the whole word "mod", in any case, changes. */
export function applyAccelerator(accelerator: string, primaryModifier: PlatformConventions["primaryModifier"]): string {
  return accelerator.replace(/\bmod\b/gi, primaryModifier);
}
