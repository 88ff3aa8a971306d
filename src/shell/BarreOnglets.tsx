// The phone's tab bar: four modules and "Plus" for the others, in the sidebar's order. Like the
// sidebar, it offers only the modules whose screen is in the table.
import { useState } from "react";
import type { ModuleId, NavigationTarget } from "@norvel/types";
import { cn, Dialog, Icon, type IconName } from "@norvel/ui";
import { useNavigation } from "../app/navigation";
import { useModuleTable } from "./modules";

interface Tab {
  readonly label: string;
  readonly icon: IconName;
  readonly module: ModuleId;
}

const TABS: readonly Tab[] = [
  { label: "Mail", icon: "mail", module: "mail" },
  { label: "Cloud", icon: "cloud", module: "cloud" },
  { label: "Photos", icon: "fileImage", module: "photos" },
  { label: "NorvelIA", icon: "sparkles", module: "ai" },
];

interface More {
  readonly label: string;
  readonly description?: string;
  readonly icon: IconName;
  readonly target: NavigationTarget;
}

const MORE: readonly More[] = [
  { label: "Accueil", icon: "home", target: { module: "home" } },
  { label: "Agenda", icon: "calendar", target: { module: "calendar" } },
  { label: "Tâches", icon: "checkCircle", target: { module: "tasks" } },
  { label: "Contacts", icon: "users", target: { module: "contacts" } },
  { label: "Docs", description: "Documents texte", icon: "fileText", target: { module: "docs", params: { kind: "docs" } } },
  { label: "Sheet", description: "Tableurs", icon: "fileSpreadsheet", target: { module: "docs", params: { kind: "sheet" } } },
  { label: "Slide", description: "Présentations", icon: "filePresentation", target: { module: "docs", params: { kind: "slide" } } },
  { label: "PDF", description: "Documents PDF", icon: "filePdf", target: { module: "docs", params: { kind: "pdf" } } },
  { label: "Réglages", description: "Compte, apparence, messagerie", icon: "settings", target: { module: "settings" } },
];

function TabButton({ label, icon, active, onClick }: { label: string; icon: IconName; active: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      aria-current={active ? "page" : undefined}
      onClick={onClick}
      className={cn("flex min-h-14 flex-1 flex-col items-center justify-center gap-1 text-2xs text-ink-muted", active && "text-accent")}
    >
      <Icon name={icon} size={20} />
      {label}
    </button>
  );
}

export function BarreOnglets() {
  const table = useModuleTable();
  const current = useNavigation((s) => s.current.module);
  const navigate = useNavigation((s) => s.navigate);
  const [open, setOpen] = useState(false);
  const tabs = TABS.filter((t) => table[t.module] !== undefined);
  const more = MORE.filter((m) => table[m.target.module] !== undefined);
  const moreActive = open || more.some((m) => m.target.module === current);
  return (
    <nav aria-label="Navigation principale" className="flex shrink-0 border-t border-line bg-surface pb-[env(safe-area-inset-bottom)]">
      {tabs.map((tab) => (
        <TabButton key={tab.module} label={tab.label} icon={tab.icon} active={current === tab.module} onClick={() => navigate({ module: tab.module })} />
      ))}
      <TabButton label="Plus" icon="moreHorizontal" active={moreActive} onClick={() => setOpen(true)} />
      <Dialog open={open} onClose={() => setOpen(false)} title="Tout NorvelSuite" description="Les mêmes modules que sur ordinateur.">
        <ul className="flex flex-col gap-1">
          {more.map((m) => (
            <li key={m.label}>
              <button
                type="button"
                className="flex min-h-12 w-full items-center gap-3 rounded-md px-3 text-left hover:bg-surface-hover"
                onClick={() => {
                  navigate(m.target);
                  setOpen(false);
                }}
              >
                <Icon name={m.icon} size={18} className="text-ink-muted" />
                <span className="flex-1">
                  <span className="block text-base text-ink">{m.label}</span>
                  {m.description && <span className="block text-xs text-ink-subtle">{m.description}</span>}
                </span>
              </button>
            </li>
          ))}
          {more.length === 0 && <li className="px-3 py-2 text-sm text-ink-subtle">Aucun autre module n’est encore installé.</li>}
        </ul>
      </Dialog>
    </nav>
  );
}
