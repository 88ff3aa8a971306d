// The upload queue's panel, under the module shown, whatever it is. It takes its own room at the
// bottom of the content column rather than floating over it: a floating box lay over whatever
// the screens put at their bottom right (the drive's information panel, a task's detail) for
// as long as it showed.
import { useState } from "react";
import { formatBytes } from "@norvel/core";
import { Button, focusScreenStart, IconAlertTriangle, IconCheck, IconChevronDown, IconChevronUp, IconUpload, IconX, Progress } from "@norvel/ui";
import { usePlatform } from "../../app/platform";
import { useUploads, type UploadItem } from "../../app/uploads";

/** The public page of the plans, a setting of the build. */
export const ADRESSE_FORMULES = import.meta.env?.VITE_NORVEL_PLANS_URL ?? "https://norvel.example/formules";

const pluriel = (n: number, mot: string) => `${mot}${n > 1 ? "s" : ""}`;

/** The panel's title: the transfers in flight, else what became of the files (sent, or not). */
export function titreDepot(items: readonly UploadItem[], actif: boolean): string {
  const envoyes = items.filter((item) => item.status === "done").length;
  if (actif) return `Envoi en cours — ${envoyes}/${items.length}`;
  const refuses = items.filter((item) => item.status === "error").length;
  const traites = `${envoyes} ${pluriel(envoyes, "fichier")} ${pluriel(envoyes, "traité")}`;
  if (refuses === 0) return traites;
  const nonEnvoyes = `${pluriel(refuses, "non envoyé")}`;
  if (envoyes === 0) return `${refuses} ${pluriel(refuses, "fichier")} ${nonEnvoyes}`;
  return `${traites}, ${refuses} ${nonEnvoyes}`;
}

export function FileDeposit() {
  const { items, active, clearFinished } = useUploads();
  const { shell } = usePlatform();
  const [replie, setReplie] = useState(false);
  if (items.length === 0) return null;
  return (
    <aside aria-label="Envois de fichiers" className="shrink-0 border-t border-line bg-surface-raised px-4 py-2 text-ink">
      <header className="flex items-center gap-2">
        <h2 className="min-w-0 flex-1 truncate text-sm font-semibold">{titreDepot(items, active)}</h2>
        <Button
          size="sm"
          variant="ghost"
          aria-expanded={!replie}
          iconLeft={replie ? <IconChevronUp size={14} aria-hidden /> : <IconChevronDown size={14} aria-hidden />}
          onClick={() => setReplie((r) => !r)}
        >
          {replie ? "Afficher le détail" : "Masquer le détail"}
        </Button>
        {/* A transfer in flight cannot be dismissed: the panel then folds to this line instead. */}
        {!active && (
          <Button
            size="sm"
            variant="ghost"
            iconLeft={<IconX size={14} aria-hidden />}
            onClick={() => {
              clearFinished();
              // The button goes with the panel: the focus goes on with the screen.
              focusScreenStart();
            }}
          >
            Fermer
          </Button>
        )}
      </header>
      {!replie && (
        <ul className="mt-1 flex max-h-36 flex-col gap-2 overflow-y-auto">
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
      )}
    </aside>
  );
}
