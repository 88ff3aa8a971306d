// Where the user is, and the back and forward history, as a desktop program keeps them: the
// navigation is application state, not an address. One store for the page's life.
import { create } from "zustand";
import type { NavigationTarget } from "@norvel/types";

export const HISTORY_LIMIT = 50;

const HOME: NavigationTarget = { module: "home" };

/** Same module, same entity, same parameters (an absent map counting as an empty one). */
export function sameTarget(a: NavigationTarget, b: NavigationTarget): boolean {
  return a.module === b.module && a.entityId === b.entityId && JSON.stringify(a.params ?? {}) === JSON.stringify(b.params ?? {});
}

export interface NavigationState {
  readonly current: NavigationTarget;
  /** Oldest first. */
  readonly past: readonly NavigationTarget[];
  /** Next first. */
  readonly future: readonly NavigationTarget[];
  readonly sidebarCollapsed: boolean;
  readonly assistantOpen: boolean;
  navigate(target: NavigationTarget): void;
  goBack(): void;
  goForward(): void;
  canGoBack(): boolean;
  canGoForward(): boolean;
  toggleSidebar(): void;
  setAssistantOpen(open: boolean): void;
  /** Back home with no history: the places of one account are not shown to another. */
  forgetPlaces(): void;
}

export const useNavigation = create<NavigationState>()((set, get) => ({
  current: HOME,
  past: [],
  future: [],
  sidebarCollapsed: false,
  assistantOpen: false,
  navigate(target) {
    const { current, past } = get();
    if (sameTarget(target, current)) return;
    set({ current: target, past: [...past, current].slice(-HISTORY_LIMIT), future: [] });
  },
  goBack() {
    const { current, past, future } = get();
    const previous = past[past.length - 1];
    if (!previous) return;
    set({ current: previous, past: past.slice(0, -1), future: [current, ...future].slice(0, HISTORY_LIMIT) });
  },
  goForward() {
    const { current, past, future } = get();
    const next = future[0];
    if (!next) return;
    set({ current: next, past: [...past, current].slice(-HISTORY_LIMIT), future: future.slice(1) });
  },
  canGoBack: () => get().past.length > 0,
  canGoForward: () => get().future.length > 0,
  toggleSidebar: () => set({ sidebarCollapsed: !get().sidebarCollapsed }),
  setAssistantOpen: (open) => set({ assistantOpen: open }),
  forgetPlaces: () => set({ current: HOME, past: [], future: [] }),
}));

/** The `navigate` action alone. */
export function useNavigate(): (target: NavigationTarget) => void {
  return useNavigation((s) => s.navigate);
}
