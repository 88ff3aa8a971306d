// The drive's breadcrumb. However deep the folder, it stays on one line without a scroll bar: the
// root, then beyond two levels the folders above behind one button, and the current folder last,
// never pushed out; a long name is cut with its full name on hover.
import { useRef, useState } from "react";
import type { Id } from "@norvel/types";
import { Button, Icon, IconButton, Menu } from "@norvel/ui";

/** Deeper than this, only the current folder is drawn after the root. */
const PROFONDEUR_DESSINEE = 2;

export interface Crumb {
  readonly id: Id;
  readonly name: string;
}

export function FilAriane({ crumbs, onOpen }: { crumbs: readonly Crumb[]; onOpen: (id: Id | null) => void }) {
  const [menu, setMenu] = useState(false);
  const plus = useRef<HTMLButtonElement>(null);
  const caches = crumbs.length > PROFONDEUR_DESSINEE ? crumbs.slice(0, -1) : [];
  const visibles = crumbs.slice(caches.length);
  return (
    <nav aria-label="Fil d’Ariane" className="flex min-w-0 flex-1 items-center gap-1 overflow-hidden whitespace-nowrap">
      <Button variant="ghost" size="sm" onClick={() => onOpen(null)} aria-current={crumbs.length === 0 ? "page" : undefined}>
        NorvelCloud
      </Button>
      {caches.length > 0 && (
        <span className="flex shrink-0 items-center gap-1">
          <Icon name="chevronRight" size={14} />
          <IconButton
            ref={plus}
            size="sm"
            label={`Dossiers parents (${caches.length})`}
            icon={<Icon name="moreHorizontal" size={16} />}
            aria-expanded={menu}
            onClick={() => setMenu((m) => !m)}
          />
          <Menu
            open={menu}
            onOpenChange={setMenu}
            anchor={plus.current}
            label="Dossiers parents"
            entries={caches.map((c) => ({ id: c.id, label: c.name, icon: "folder" as const, onSelect: () => onOpen(c.id) }))}
          />
        </span>
      )}
      {visibles.map((crumb, i) => {
        const courant = i === visibles.length - 1;
        return (
          // The current folder gives way last: the parent shrinks first.
          <span key={crumb.id} className={courant ? "flex min-w-16 shrink items-center gap-1" : "flex min-w-0 shrink-[3] items-center gap-1"}>
            <Icon name="chevronRight" size={14} className="shrink-0" />
            <Button
              variant="ghost"
              size="sm"
              title={crumb.name}
              aria-current={courant ? "page" : undefined}
              className="min-w-0 shrink"
              onClick={() => onOpen(crumb.id)}
            >
              <span className="truncate">{crumb.name}</span>
            </Button>
          </span>
        );
      })}
    </nav>
  );
}
