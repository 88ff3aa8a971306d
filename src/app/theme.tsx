// Light or dark, comfortable or compact: chosen by the user, kept in local storage, and applied
// on the root element only (class `dark`, attribute `data-density`), never per component.
import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";

export type ThemePreference = "light" | "dark" | "system";
export type Density = "comfortable" | "compact";
export type ResolvedTheme = "light" | "dark";

export interface Appearance {
  readonly preference: ThemePreference;
  readonly density: Density;
}

export const APPEARANCE_KEY = "norvel.appearance";
export const DEFAULT_APPEARANCE: Appearance = { preference: "system", density: "comfortable" };

const PREFERENCES: readonly ThemePreference[] = ["light", "dark", "system"];
const DENSITIES: readonly Density[] = ["comfortable", "compact"];

/** A missing or unreadable value gives the default; a missing field takes its default. */
export function readAppearance(storage: Pick<Storage, "getItem"> | undefined): Appearance {
  let raw: string | null;
  try {
    raw = storage?.getItem(APPEARANCE_KEY) ?? null;
  } catch {
    return DEFAULT_APPEARANCE;
  }
  if (raw === null) return DEFAULT_APPEARANCE;
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return DEFAULT_APPEARANCE;
  }
  if (typeof parsed !== "object" || parsed === null) return DEFAULT_APPEARANCE;
  const { preference, density } = parsed as Record<string, unknown>;
  return {
    preference: PREFERENCES.includes(preference as ThemePreference) ? (preference as ThemePreference) : DEFAULT_APPEARANCE.preference,
    density: DENSITIES.includes(density as Density) ? (density as Density) : DEFAULT_APPEARANCE.density,
  };
}

export function resolveTheme(preference: ThemePreference, systemDark: boolean): ResolvedTheme {
  if (preference === "system") return systemDark ? "dark" : "light";
  return preference;
}

const DARK_QUERY = "(prefers-color-scheme: dark)";

function subscribeSystem(onChange: () => void): () => void {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return () => undefined;
  const list = window.matchMedia(DARK_QUERY);
  list.addEventListener("change", onChange);
  return () => list.removeEventListener("change", onChange);
}

function systemPrefersDark(): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
}

function localStorageOrNothing(): Storage | undefined {
  try {
    return typeof window === "undefined" ? undefined : window.localStorage;
  } catch {
    // A storage that the browser refuses (private session, policy).
    return undefined;
  }
}

export interface ThemeContextValue {
  readonly preference: ThemePreference;
  readonly resolved: ResolvedTheme;
  readonly density: Density;
  setPreference(preference: ThemePreference): void;
  setDensity(density: Density): void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

export function ThemeProvider({ children }: { children?: ReactNode }) {
  // Read once, when the provider mounts.
  const [appearance, setAppearance] = useState<Appearance>(() => readAppearance(localStorageOrNothing()));
  const systemDark = useSyncExternalStore(subscribeSystem, systemPrefersDark, () => false);
  const resolved = resolveTheme(appearance.preference, systemDark);

  useEffect(() => {
    const root = document.documentElement;
    root.classList.toggle("dark", resolved === "dark");
    root.setAttribute("data-density", appearance.density);
    try {
      localStorageOrNothing()?.setItem(APPEARANCE_KEY, JSON.stringify(appearance));
    } catch {
      // A storage that refuses: the choice lasts for this run only.
    }
  }, [appearance, resolved]);

  const value = useMemo<ThemeContextValue>(
    () => ({
      preference: appearance.preference,
      resolved,
      density: appearance.density,
      setPreference: (preference) => setAppearance((a) => ({ ...a, preference })),
      setDensity: (density) => setAppearance((a) => ({ ...a, density })),
    }),
    [appearance, resolved],
  );
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error("useTheme() a été appelé hors de <ThemeProvider>.");
  return value;
}
