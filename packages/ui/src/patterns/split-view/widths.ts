// Remembered pane widths of a split view: one local-storage entry per view, a JSON object
// from pane id to pixels. A lost comfort preference must never interrupt the user, so every
// failure here (no storage, refused storage, garbage) quietly means "no stored widths".

export const SPLIT_STORAGE_PREFIX = "norvel.split.";
export const DEFAULT_PANE_WIDTH = 280;
export const DEFAULT_MIN_WIDTH = 180;
export const DEFAULT_MAX_WIDTH = 720;
export const KEYBOARD_STEP = 16;

export type Widths = Record<string, number>;

function storage(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    return null;
  }
}

export function readWidths(storageKey: string): Widths {
  try {
    const raw = storage()?.getItem(SPLIT_STORAGE_PREFIX + storageKey);
    if (raw == null) return {};
    const parsed: unknown = JSON.parse(raw);
    if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return {};
    const widths: Widths = {};
    for (const [id, value] of Object.entries(parsed)) {
      if (typeof value === "number" && Number.isFinite(value)) widths[id] = value;
    }
    return widths;
  } catch {
    return {};
  }
}

export function writeWidths(storageKey: string, widths: Widths): void {
  try {
    storage()?.setItem(SPLIT_STORAGE_PREFIX + storageKey, JSON.stringify(widths));
  } catch {
    // Quota or policy: the widths simply are not remembered.
  }
}

export interface PaneBounds {
  initialWidth?: number;
  minWidth?: number;
  maxWidth?: number;
}

export function paneBounds(pane: PaneBounds): { min: number; max: number } {
  const min = pane.minWidth ?? DEFAULT_MIN_WIDTH;
  return { min, max: Math.max(min, pane.maxWidth ?? DEFAULT_MAX_WIDTH) };
}

export function clampWidth(width: number, pane: PaneBounds): number {
  const { min, max } = paneBounds(pane);
  return Math.min(max, Math.max(min, width));
}

export function initialWidthOf(pane: PaneBounds & { id: string }, stored: Widths): number {
  return clampWidth(stored[pane.id] ?? pane.initialWidth ?? DEFAULT_PANE_WIDTH, pane);
}
