// The end of a long listing read so far: how many entries are not drawn yet, and the way to them.
import { Button } from "@norvel/ui";
import type { CloudListPages } from "../../app/queries";

/** `null`: more follow, uncounted. */
export function texteSuite(reste: number | null): string {
  if (reste === null) return "D’autres éléments ne sont pas encore affichés.";
  return reste === 1 ? "1 autre élément n’est pas encore affiché." : `${reste.toLocaleString("fr-FR")} autres éléments ne sont pas encore affichés.`;
}

export function SuiteListe({ list }: { list: CloudListPages }) {
  if (list.remaining === 0) return null;
  return (
    <div role="status" className="flex flex-wrap items-center justify-center gap-3 border-t border-line px-4 py-3 text-sm text-ink-muted">
      <span>{texteSuite(list.remaining)}</span>
      <Button size="sm" variant="secondary" loading={list.loadingMore} onClick={list.loadMore}>
        Afficher la suite
      </Button>
    </div>
  );
}
