// The gallery's thumbnail size: two buttons and a pinch change it one step at a time, and the
// choice survives in local storage when storage allows it.
import { useCallback, useMemo, useRef, useState, type TouchEvent } from "react";

export type TailleVignette = "petite" | "moyenne" | "grande";

export const TAILLES: readonly TailleVignette[] = ["petite", "moyenne", "grande"];

/** The smallest side of a tile in pixels; the grid fills the rest. */
export const COTE: Readonly<Record<TailleVignette, number>> = { petite: 84, moyenne: 124, grande: 184 };

export const CLE_TAILLE = "norvel.photos.taille";

/** A finger's tremor stays under it, a frank gesture always crosses it. */
export const SEUIL = 1.25;

export function lireTaille(): TailleVignette {
  try {
    const stored = window.localStorage.getItem(CLE_TAILLE);
    return TAILLES.find((taille) => taille === stored) ?? "moyenne";
  } catch {
    return "moyenne";
  }
}

function ecrireTaille(taille: TailleVignette): void {
  try {
    window.localStorage.setItem(CLE_TAILLE, taille);
  } catch {
    // The grid follows at once; the choice just does not survive.
  }
}

function ecart(event: TouchEvent): number | null {
  if (event.touches.length !== 2) return null;
  const [a, b] = [event.touches[0]!, event.touches[1]!];
  return Math.hypot(a.clientX - b.clientX, a.clientY - b.clientY);
}

export interface TailleVignettes {
  readonly taille: TailleVignette;
  readonly cote: number;
  readonly agrandir: () => void;
  readonly reduire: () => void;
  readonly gestes: {
    readonly onTouchStart: (event: TouchEvent) => void;
    readonly onTouchMove: (event: TouchEvent) => void;
    readonly onTouchEnd: (event: TouchEvent) => void;
  };
}

export function useTailleVignettes(): TailleVignettes {
  const [taille, setTaille] = useState<TailleVignette>(lireTaille);
  const reference = useRef<number | null>(null);

  const pas = useCallback((sens: 1 | -1) => {
    setTaille((current) => {
      const next = TAILLES[Math.min(TAILLES.length - 1, Math.max(0, TAILLES.indexOf(current) + sens))]!;
      if (next !== current) ecrireTaille(next);
      return next;
    });
  }, []);

  const gestes = useMemo(
    () => ({
      onTouchStart: (event: TouchEvent) => {
        const distance = ecart(event);
        if (distance !== null) reference.current = distance;
      },
      onTouchMove: (event: TouchEvent) => {
        const distance = ecart(event);
        const from = reference.current;
        if (distance === null || from === null || distance === 0 || from === 0) return;
        const ratio = distance / from;
        if (ratio <= SEUIL && ratio >= 1 / SEUIL) return;
        pas(ratio > SEUIL ? 1 : -1);
        // Measured again from here: a long pinch moves one step at a time.
        reference.current = distance;
      },
      onTouchEnd: () => {
        reference.current = null;
      },
    }),
    [pas],
  );

  return { taille, cote: COTE[taille], agrandir: () => pas(1), reduire: () => pas(-1), gestes };
}
