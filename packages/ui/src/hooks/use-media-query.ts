// Follows a media query through the platform's media-query list. An external store, so the
// very first value read is already the right one (no flash of the wrong layout).
import { useCallback, useSyncExternalStore } from "react";

export function useMediaQuery(query: string): boolean {
  const subscribe = useCallback(
    (onChange: () => void) => {
      if (typeof window === "undefined" || typeof window.matchMedia !== "function") return () => {};
      const list = window.matchMedia(query);
      list.addEventListener("change", onChange);
      return () => list.removeEventListener("change", onChange);
    },
    [query],
  );
  const read = () =>
    typeof window !== "undefined" && typeof window.matchMedia === "function" && window.matchMedia(query).matches;
  return useSyncExternalStore(subscribe, read, () => false);
}

/** 768 px is the style sheet's medium breakpoint; the question is the room, not the system. */
export const ECRAN_ETROIT_QUERY = "(max-width: 767px)";

export function useEcranEtroit(): boolean {
  return useMediaQuery(ECRAN_ETROIT_QUERY);
}
