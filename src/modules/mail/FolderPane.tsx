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
          (folders ?? []).map((folder) => {
            const actif = folder.id === currentId;
            return (
              <button
                key={folder.id}
                type="button"
                aria-current={actif ? "page" : undefined}
                onClick={() => onSelect(folder)}
                className={cn(
                  "flex h-8 w-full cursor-pointer items-center gap-2.5 rounded-md px-2 text-left text-base",
                  actif ? "bg-surface-selected font-medium text-ink" : "text-ink-muted hover:bg-surface-hover hover:text-ink",
                )}
              >
                <Icon name={ICONES_DOSSIER[folder.kind]} size={16} className="shrink-0" />
                <span className="min-w-0 flex-1 truncate">{folder.name}</span>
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
