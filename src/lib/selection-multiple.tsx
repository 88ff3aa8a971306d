// One gesture to select several rows, on a phone and with a mouse alike: a long press (or a
// right click) opens the selection; rows then tick instead of opening. Knows no list or domain.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent, type PointerEvent } from "react";
import { Button, Icon, IconButton } from "@norvel/ui";

export const APPUI_LONG_MS = 500;
/** Beyond this distance the finger is scrolling, not pressing. */
export const TOLERANCE_PX = 10;
/** The click a browser sends right after releasing a long press lands within this window. */
export const CLIC_FANTOME_MS = 400;

/** For the rows: a long press must not select text. */
export const CLASSE_LIGNE_SELECTION = "select-none";

export interface GestesSelection {
  onPointerDown: (event: PointerEvent<HTMLElement>) => void;
  onPointerMove: (event: PointerEvent<HTMLElement>) => void;
  onPointerUp: (event: PointerEvent<HTMLElement>) => void;
  onPointerCancel: (event: PointerEvent<HTMLElement>) => void;
  onContextMenu: (event: MouseEvent<HTMLElement>) => void;
}

export interface SelectionMultiple<Id> {
  actif: boolean;
  /** In the order ticked. */
  selection: readonly Id[];
  contient: (id: Id) => boolean;
  gestes: (id: Id) => GestesSelection;
  /** Call first in a row's click handler: true means the click is consumed. */
  interceptClic: (id: Id) => boolean;
  basculer: (id: Id) => void;
  toutSelectionner: (ids: readonly Id[]) => void;
  quitter: () => void;
}

interface Etat<Id> {
  actif: boolean;
  selection: readonly Id[];
}

interface Appui {
  timer: ReturnType<typeof setTimeout>;
  x: number;
  y: number;
}

export function useSelectionMultiple<Id = string>(): SelectionMultiple<Id> {
  const [etat, setEtat] = useState<Etat<Id>>({ actif: false, selection: [] });
  // Click and timer handlers must see the state of this very moment, not of the last render.
  const courant = useRef(etat);
  const appui = useRef<Appui | null>(null);
  const derniereOuverture = useRef<number | null>(null);

  const changer = useCallback((suivant: Etat<Id>) => {
    courant.current = suivant;
    setEtat(suivant);
  }, []);

  const annulerAppui = useCallback(() => {
    if (appui.current) clearTimeout(appui.current.timer);
    appui.current = null;
  }, []);

  useEffect(() => annulerAppui, [annulerAppui]);

  const ouvrirSur = useCallback(
    (id: Id) => {
      derniereOuverture.current = performance.now();
      const { selection } = courant.current;
      changer({ actif: true, selection: selection.includes(id) ? selection : [...selection, id] });
    },
    [changer],
  );

  const basculer = useCallback(
    (id: Id) => {
      const { actif, selection } = courant.current;
      const suivante = selection.includes(id) ? selection.filter((s) => s !== id) : [...selection, id];
      // Never stuck in a mode where nothing opens and the bar says 0.
      changer({ actif: actif && suivante.length > 0, selection: suivante });
    },
    [changer],
  );

  const toutSelectionner = useCallback(
    (ids: readonly Id[]) => changer({ actif: ids.length > 0, selection: [...ids] }),
    [changer],
  );

  const quitter = useCallback(() => {
    annulerAppui();
    changer({ actif: false, selection: [] });
  }, [annulerAppui, changer]);

  const interceptClic = useCallback(
    (id: Id) => {
      const ouverture = derniereOuverture.current;
      if (ouverture !== null && performance.now() - ouverture < CLIC_FANTOME_MS) {
        // Only the ghost click of this opening: a later real click is the user's.
        derniereOuverture.current = null;
        return true;
      }
      if (courant.current.actif) {
        basculer(id);
        return true;
      }
      return false;
    },
    [basculer],
  );

  const gestes = useCallback(
    (id: Id): GestesSelection => ({
      onPointerDown: (event) => {
        // Other buttons are left to the context menu.
        if (event.button !== 0) return;
        annulerAppui();
        appui.current = {
          x: event.clientX,
          y: event.clientY,
          timer: setTimeout(() => {
            appui.current = null;
            ouvrirSur(id);
          }, APPUI_LONG_MS),
        };
      },
      onPointerMove: (event) => {
        const a = appui.current;
        if (a && Math.hypot(event.clientX - a.x, event.clientY - a.y) > TOLERANCE_PX) annulerAppui();
      },
      onPointerUp: annulerAppui,
      onPointerCancel: annulerAppui,
      onContextMenu: (event) => {
        // A right click, or the long press that some phones report this way.
        event.preventDefault();
        annulerAppui();
        ouvrirSur(id);
      },
    }),
    [annulerAppui, ouvrirSur],
  );

  const contient = useCallback((id: Id) => etat.selection.includes(id), [etat.selection]);

  return useMemo(
    () => ({ actif: etat.actif, selection: etat.selection, contient, gestes, interceptClic, basculer, toutSelectionner, quitter }),
    [etat, contient, gestes, interceptClic, basculer, toutSelectionner, quitter],
  );
}

export interface BarreSelectionProps {
  nombre: number;
  onSupprimer: () => void;
  onQuitter: () => void;
  onToutSelectionner?: () => void;
  libelle?: string;
  danger?: boolean;
  enCours?: boolean;
}

export function libelleNombre(nombre: number): string {
  return `${nombre} sélectionné${nombre > 1 ? "s" : ""}`;
}

export function BarreSelection({
  nombre,
  onSupprimer,
  onQuitter,
  onToutSelectionner,
  libelle = "Supprimer",
  danger = false,
  enCours = false,
}: BarreSelectionProps) {
  return (
    <div
      role="toolbar"
      aria-label="Éléments sélectionnés"
      className="sticky top-0 z-10 flex h-12 shrink-0 items-center gap-2 border-b border-line bg-surface-selected px-2"
    >
      {/* On the left, where phones put cancel. */}
      <IconButton label="Quitter la sélection" icon={<Icon name="x" size={16} />} onClick={onQuitter} />
      <span aria-live="polite" className="min-w-0 flex-1 truncate text-base font-medium">
        {libelleNombre(nombre)}
      </span>
      {onToutSelectionner && (
        <Button variant="ghost" size="sm" onClick={onToutSelectionner}>
          Tout
        </Button>
      )}
      <Button
        variant={danger ? "danger" : "secondary"}
        size="sm"
        iconLeft={<Icon name="trash" size={14} />}
        disabled={nombre === 0 ? true : undefined}
        loading={enCours}
        onClick={onSupprimer}
      >
        {libelle}
      </Button>
    </div>
  );
}
