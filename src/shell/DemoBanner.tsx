// Tells, in the demonstration, that nothing here is real. Dismissed for as long as the frame lives.
import { Icon, IconButton } from "@norvel/ui";
import { useNavigation } from "../app/navigation";
import { useServices } from "../app/services";

export function DemoBanner({ onDismiss, dismissed }: { readonly dismissed: boolean; readonly onDismiss: () => void }) {
  const { isDemo } = useServices();
  const navigate = useNavigation((s) => s.navigate);
  if (!isDemo || dismissed) return null;
  return (
    <div role="status" className="flex h-9 shrink-0 items-center gap-3 border-b border-warning-500/30 bg-warning-500/10 px-4 text-sm text-ink">
      <Icon name="info" size={15} className="shrink-0 text-warning-600" />
      <span className="min-w-0 flex-1 truncate">Données de démonstration — aucun serveur n’est connecté.</span>
      <button
        type="button"
        className="font-medium text-accent underline-offset-2 hover:underline"
        onClick={() => navigate({ module: "settings", params: { section: "services" } })}
      >
        Configurer un service
      </button>
      <IconButton label="Masquer ce message" icon={<Icon name="x" size={14} />} size="sm" onClick={onDismiss} />
    </div>
  );
}
