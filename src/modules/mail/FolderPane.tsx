// The folder pane: the mailboxes, then the folders of the selected one with their unread counts.
import type { Id, MailFolder } from "@norvel/types";
import { Badge, ErrorState, Icon, LoadingState, cn } from "@norvel/ui";
import { messageOf } from "../../app/queries";
import { ComptesMessagerie } from "./ComptesMessagerie";
import { ICONES_DOSSIER } from "./textes";

export interface FolderPaneProps {
  readonly folders: readonly MailFolder[] | undefined;
  readonly loading: boolean;
  readonly error: unknown;
  readonly onRetry: () => void;
  readonly currentId: Id | null;
  readonly onSelect: (folder: MailFolder) => void;
}

export interface DossierPlace {
  readonly folder: MailFolder;
  /** Its rank under the folders above it: 0 at the top. */
  readonly niveau: number;
  /** What the pane writes: its name, with the levels that are not listed between it and its parent. */
  readonly libelle: string;
}

/**
 * The folders in the pane's order: each one under its parent, in the order the list gives them.
 * A folder whose parent is missing from the list stays at the top, named by its levels
 * ("Clients/Dubois" under a level that holds no message), so that no folder is lost.
 */
export function arbreDossiers(folders: readonly MailFolder[]): DossierPlace[] {
  const ids = new Set(folders.map((f) => f.id));
  const enfants = new Map<string | null, MailFolder[]>();
  for (const folder of folders) {
    const parent = folder.parentId !== null && ids.has(folder.parentId) && folder.parentId !== folder.id ? folder.parentId : null;
    enfants.set(parent, [...(enfants.get(parent) ?? []), folder]);
  }
  const places: DossierPlace[] = [];
  const vus = new Set<string>();
  const poser = (folder: MailFolder, parent: MailFolder | undefined, niveau: number) => {
    // A list that loops on itself is cut where it comes back.
    if (vus.has(folder.id)) return;
    vus.add(folder.id);
    const complet = folder.fullName ?? folder.name;
    const prefixe = parent ? `${parent.fullName ?? parent.name}/` : "";
    const libelle = prefixe !== "" && complet.startsWith(prefixe) ? complet.slice(prefixe.length) : parent ? folder.name : complet;
    places.push({ folder, niveau, libelle });
    for (const enfant of enfants.get(folder.id) ?? []) poser(enfant, folder, niveau + 1);
  };
  for (const folder of enfants.get(null) ?? []) poser(folder, undefined, 0);
  for (const folder of folders) if (!vus.has(folder.id)) poser(folder, undefined, 0);
  return places;
}

// Past three levels a narrow pane would have no room left for the names.
const RETRAIT_MAX = 3;

export function FolderPane({ folders, loading, error, onRetry, currentId, onSelect }: FolderPaneProps) {
  return (
    <div className="flex h-full flex-col overflow-y-auto bg-surface-sunken/40">
      <ComptesMessagerie />
      <nav aria-label="Dossiers" className="flex flex-col gap-px p-2">
        {loading && !folders ? (
          <LoadingState rows={7} label="Chargement des dossiers…" />
        ) : error && !folders ? (
          <ErrorState compact title="Dossiers illisibles" message={messageOf(error)} onRetry={onRetry} />
        ) : (
          arbreDossiers(folders ?? []).map(({ folder, niveau, libelle }) => {
            const actif = folder.id === currentId;
            const complet = folder.fullName ?? folder.name;
            return (
              <button
                key={folder.id}
                type="button"
                aria-current={actif ? "page" : undefined}
                // A name cut by the pane's width is there in full on hover.
                title={complet}
                onClick={() => onSelect(folder)}
                style={niveau > 0 ? { paddingLeft: `${0.5 + Math.min(niveau, RETRAIT_MAX)}rem` } : undefined}
                className={cn(
                  "flex h-8 w-full cursor-pointer items-center gap-2.5 rounded-md px-2 text-left text-base",
                  actif ? "bg-surface-selected font-medium text-ink" : "text-ink-muted hover:bg-surface-hover hover:text-ink",
                )}
              >
                <Icon name={ICONES_DOSSIER[folder.kind]} size={16} className="shrink-0" />
                <span className="min-w-0 flex-1 truncate">{libelle}</span>
                {folder.unreadCount > 0 && (
                  <Badge variant="accent" size="sm" count={folder.unreadCount} />
                )}
              </button>
            );
          })
        )}
      </nav>
    </div>
  );
}
