// Stands in for the palette while its code loads at the first opening: it takes the focus and
// the letters typed meanwhile, which the palette then starts from. Without it, someone who
// chains the shortcut and the search would lose the first letters.
import { useLayoutEffect, useRef, type MutableRefObject } from "react";
import { createPortal } from "react-dom";
import { Icon } from "@norvel/ui";

export function PaletteSeed({ seed, onClose }: { readonly seed: MutableRefObject<string>; readonly onClose: () => void }) {
  const input = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => input.current?.focus(), []);
  return createPortal(
    <div className="fixed inset-0 z-50 flex justify-center">
      <div aria-hidden className="absolute inset-0 bg-overlay" onPointerDown={onClose} />
      <div role="dialog" aria-modal="true" aria-label="Recherche et commandes" className="relative mt-[18vh] h-fit w-[640px] max-w-[calc(100vw-2rem)] overflow-hidden rounded-xl border border-line bg-surface-raised shadow-xl">
        <div className="flex h-12 items-center gap-3 px-4">
          <Icon name="search" size={16} className="text-ink-subtle" />
          <input
            ref={input}
            type="text"
            aria-label="Rechercher"
            placeholder="Rechercher un fichier, un mail, un contact… ou lancer une action"
            defaultValue={seed.current}
            onChange={(e) => {
              seed.current = e.target.value;
            }}
            onKeyDown={(e) => {
              if (e.key === "Escape") onClose();
            }}
            className="h-full min-w-0 flex-1 bg-transparent text-md text-ink outline-none"
            autoComplete="off"
            spellCheck={false}
          />
        </div>
      </div>
    </div>,
    document.body,
  );
}
