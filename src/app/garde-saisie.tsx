// What the user typed in a dialog or a panel, held against every way of losing it: closing it
// (its buttons, Escape), leaving the screen or opening something else in its place (the
// shortcuts, the palette, the tray, the bars, the history) and quitting the program. Each of these
// waits for one question; a "no" leaves everything as it was, a "yes" goes on with what was asked.
import { useEffect, useRef, useState, type ReactElement } from "react";
import { ConfirmDialog } from "@norvel/ui";
import { poserGarde, sousGarde } from "./navigation";

export interface QuestionAbandon {
  readonly titre: string;
  readonly message: string;
  /** The refusal, which keeps the text. */
  readonly continuer?: string;
}

export interface GardeSaisie {
  /** Closes at once when nothing would be lost, else after the question. */
  readonly fermer: () => void;
  /** The question, to render beside what it guards. */
  readonly question: ReactElement;
}

export const CONTINUER_LA_SAISIE = "Continuer la saisie";

/**
 * `retenu`: something typed would be lost. `fermer` lets it go (closes the dialog, empties the
 * field); it is called before the move the user asked for, so that the move finds the screen free.
 */
export function useGardeSaisie(retenu: boolean, fermer: () => void, question: QuestionAbandon): GardeSaisie {
  const [ouverte, setOuverte] = useState(false);
  const etat = useRef({ retenu, fermer });
  etat.current = { retenu, fermer };
  // The move held back, run once the user lets the text go.
  const suite = useRef<(() => void) | null>(null);
  // Let go, and not yet closed: the move itself may navigate again (an intention, then its
  // module), and must not be asked twice.
  const lache = useRef(false);
  useEffect(() => {
    if (!retenu) lache.current = false;
  }, [retenu]);

  useEffect(
    () =>
      poserGarde((move) => {
        if (!etat.current.retenu || lache.current) return false;
        suite.current = move;
        setOuverte(true);
        return true;
      }),
    [],
  );

  const demander = () => {
    if (!etat.current.retenu) return etat.current.fermer();
    suite.current = null;
    setOuverte(true);
  };

  const element = (
    <ConfirmDialog
      open={ouverte}
      title={question.titre}
      message={question.message}
      confirmLabel="Abandonner"
      cancelLabel={question.continuer ?? CONTINUER_LA_SAISIE}
      destructive
      onResolve={(oui) => {
        setOuverte(false);
        const move = suite.current;
        suite.current = null;
        if (!oui) return;
        lache.current = true;
        etat.current.fermer();
        // Through the guards again: another surface on screen may hold text of its own.
        if (move) sousGarde(move);
      }}
    />
  );
  return { fermer: demander, question: element };
}
