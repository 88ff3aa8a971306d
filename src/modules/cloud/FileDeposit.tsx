// The upload queue's panel, bottom right, over every module.
import { useLayoutEffect, useRef, type RefObject } from "react";
import { formatBytes } from "@norvel/core";
import { Button, IconAlertTriangle, IconCheck, IconUpload, IconX, Progress } from "@norvel/ui";
import { usePlatform } from "../../app/platform";
import { PLACE_DEPOT, useUploads } from "../../app/uploads";

/** Publishes the panel's height (and its margin) while it shows; nothing once it is gone. */
function usePlaceDepot(panel: RefObject<HTMLElement | null>, shown: boolean) {
  useLayoutEffect(() => {
    const element = panel.current;
    const root = document.documentElement;
    if (!shown || !element) return;
    const publish = () => root.style.setProperty(PLACE_DEPOT, `${Math.ceil(element.getBoundingClientRect().height) + 16}px`);
    publish();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(publish);
    observer?.observe(element);
    return () => {
      observer?.disconnect();
      root.style.removeProperty(PLACE_DEPOT);
    };
  }, [panel, shown]);
}

/** The public page of the plans, a setting of the build. */
export const ADRESSE_FORMULES = import.meta.env?.VITE_NORVEL_PLANS_URL ?? "https://norvel.example/formules";

export function FileDeposit() {
  const { items, active, clearFinished } = useUploads();
  const { shell } = usePlatform();
  const panel = useRef<HTMLElement>(null);
  usePlaceDepot(panel, items.length > 0);
  if (items.length === 0) return null;
  const done = items.filter((item) => item.status === "done").length;
  const s = items.length > 1 ? "s" : "";
  return (
    <aside
      ref={panel}
      aria-label="Envois de fichiers"
      // Above the modules, below the screens' own overlays, the toasts and every dialog with its backdrop.
      className="fixed bottom-4 right-4 z-30 w-[340px] rounded-lg border border-line bg-surface-raised text-ink p-3 shadow-lg"
    >
      <header className="mb-2 flex items-center gap-2">
        <h2 className="flex-1 text-sm font-semibold">
          {active ? `Envoi en cours — ${done}/${items.length}` : `${items.length} fichier${s} traité${s}`}
        </h2>
        <Button size="sm" variant="ghost" iconLeft={<IconX size={14} aria-hidden />} onClick={clearFinished}>
          Fermer
        </Button>
      </header>
      <ul className="flex max-h-72 flex-col gap-2 overflow-y-auto">
        {items.map((item) => (
          <li key={item.id} className="text-sm">
            <div className="flex items-center gap-2">
              {item.status === "done" ? (
                <IconCheck size={14} aria-hidden />
              ) : item.status === "error" ? (
                <IconAlertTriangle size={14} aria-hidden />
              ) : (
                <IconUpload size={14} aria-hidden />
              )}
              <span className="min-w-0 flex-1 truncate">{item.name}</span>
              {item.size > 0 && <span className="text-xs text-ink-muted">{formatBytes(item.size)}</span>}
            </div>
            {item.status === "uploading" && <Progress value={item.transferred} max={item.size || 1} size="sm" label={`Envoi de ${item.name}`} />}
            {item.status === "error" && <p className="text-xs text-danger-600">{item.error}</p>}
            {item.quotaExceeded && (
              <Button size="sm" onClick={() => void shell.openExternal(ADRESSE_FORMULES)}>
                Voir les formules
              </Button>
            )}
          </li>
        ))}
      </ul>
    </aside>
  );
}
