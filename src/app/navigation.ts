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

/**
 * Something on screen that leaving would lose (a message being written). Given the move the user
 * asked for, it answers true when it holds that move back: it then asks the user, and runs the
 * move itself if they agree. Every way of leaving goes through the guards: the shortcuts, the
 * palette, the tray, the bars.
 */
export type Garde = (suite: () => void) => boolean;

const gardes = new Set<Garde>();

/** Installs a guard; answers its removal. */
export function poserGarde(garde: Garde): () => void {
  gardes.add(garde);
  return () => {
    gardes.delete(garde);
  };
}

/** Runs `move` now, unless a guard holds it back (and runs it later, or never). */
export function sousGarde(move: () => void): void {
  for (const garde of [...gardes]) if (garde(move)) return;
  move();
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
    if (sameTarget(target, get().current)) return;
    sousGarde(() => {
      const { current, past } = get();
      if (sameTarget(target, current)) return;
      set({ current: target, past: [...past, current].slice(-HISTORY_LIMIT), future: [] });
    });
  },
  goBack() {
    if (get().past.length === 0) return;
    // Read again once the guards let it go: the history may have moved meanwhile.
    sousGarde(() => {
      const { current, past, future } = get();
      const previous = past[past.length - 1];
      if (!previous) return;
      set({ current: previous, past: past.slice(0, -1), future: [current, ...future].slice(0, HISTORY_LIMIT) });
    });
  },
  goForward() {
    if (get().future.length === 0) return;
    sousGarde(() => {
      const { current, past, future } = get();
      const next = future[0];
      if (!next) return;
      set({ current: next, past: [...past, current].slice(-HISTORY_LIMIT), future: future.slice(1) });
    });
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
