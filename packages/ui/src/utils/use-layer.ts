// Registers an open overlay on the layer stack and answers Escape only when it is on top.
import { useEffect, useId, useRef } from "react";
import { isTopLayer, pushLayer, removeLayer } from "./layers";

export function useLayer(open: boolean, onEscape: () => void): string {
  const id = useId();
  const onEscapeRef = useRef(onEscape);
  onEscapeRef.current = onEscape;
  useEffect(() => {
    if (!open) return;
    pushLayer(id);
    const onKeyDown = (event: KeyboardEvent) => {
      // defaultPrevented: a layer above already took this Escape during the same dispatch.
      if (event.key !== "Escape" || event.defaultPrevented || !isTopLayer(id)) return;
      event.preventDefault();
      onEscapeRef.current();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      removeLayer(id);
    };
  }, [open, id]);
  return id;
}
