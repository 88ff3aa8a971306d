// Choose a destination folder for a move or a copy, walking down from the root.
import { useState } from "react";
import type { CloudNode, Id } from "@norvel/types";
import { Button, Dialog, Icon } from "@norvel/ui";
import { useQueryClient } from "@tanstack/react-query";
import { messageOf, queryKeys, unwrap, useCloudList, useCloudMutations } from "../../app/queries";
import { useServices } from "../../app/services";

export interface DeplacerCopierProps {
  readonly noeuds: readonly CloudNode[];
  readonly copie: boolean;
  readonly onClose: () => void;
}

export function DeplacerCopier({ noeuds, copie, onClose }: DeplacerCopierProps) {
  const [chemin, setChemin] = useState<readonly CloudNode[]>([]);
  const [erreur, setErreur] = useState<string | null>(null);
  const [enCours, setEnCours] = useState(false);
  const { move } = useCloudMutations();
  const { cloud } = useServices();
  const client = useQueryClient();
  const parent: Id | null = chemin.at(-1)?.id ?? null;
  const list = useCloudList({ parentId: parent, sort: "name", direction: "asc", limit: 500 });
  const moving = new Set(noeuds.map((node) => node.id));
  const folders = (list.data?.items ?? []).filter((node) => node.kind === "folder" && !moving.has(node.id));

  const valider = async () => {
    setErreur(null);
    setEnCours(true);
    try {
      const ids = noeuds.map((node) => node.id);
      if (copie) {
        unwrap(await cloud.copy(ids, parent));
        await client.invalidateQueries({ queryKey: queryKeys.cloud.all });
      } else await move.mutateAsync({ ids, parentId: parent });
      onClose();
    } catch (reason) {
      setErreur(messageOf(reason));
    } finally {
      setEnCours(false);
    }
  };

  return (
    <Dialog
      open
      onClose={onClose}
      title={copie ? "Copier vers…" : "Déplacer vers…"}
      size="md"
      actions={[
        <Button key="annuler" variant="secondary" onClick={onClose}>
          Annuler
        </Button>,
        <Button key="ok" loading={enCours} onClick={() => void valider()}>
          {copie ? "Copier ici" : "Déplacer ici"}
        </Button>,
      ]}
    >
      <nav aria-label="Dossier de destination" className="mb-2 flex flex-wrap items-center gap-1 text-sm">
        <Button size="sm" variant="ghost" onClick={() => setChemin([])}>
          NorvelCloud
        </Button>
        {chemin.map((node, index) => (
          <span key={node.id} className="flex items-center gap-1">
            <Icon name="chevronRight" size={14} />
            <Button size="sm" variant="ghost" onClick={() => setChemin(chemin.slice(0, index + 1))}>
              {node.name}
            </Button>
          </span>
        ))}
      </nav>
      <ul className="max-h-72 overflow-y-auto text-sm">
        {folders.map((node) => (
          <li key={node.id}>
            <button type="button" className="flex w-full items-center gap-2 rounded px-2 py-1.5 hover:bg-surface-hover" onClick={() => setChemin([...chemin, node])}>
              <Icon name="folder" size={16} /> {node.name}
            </button>
          </li>
        ))}
        {list.isSuccess && folders.length === 0 && <li className="px-2 py-1.5 text-ink-muted">Aucun sous-dossier.</li>}
      </ul>
      {erreur && (
        <p role="alert" className="mt-2 text-sm text-danger-600">
          {erreur}
        </p>
      )}
    </Dialog>
  );
}
