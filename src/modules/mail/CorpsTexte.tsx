// A body drawn as text, a piece a frame: a plain-text message, or the text of one whose markup is
// too heavy to lay out. Ten megabytes of text in one element held the window fifteen seconds;
// a frame's worth at a time, it answers clicks while the text comes.
import { useCallback, useEffect, useState } from "react";
import { Button } from "@norvel/ui";
import { lectureDuTexte, type Lecture } from "./sanitize";
import { TEXTE_SUITE } from "./textes";

export const STYLE_TEXTE = "selectable text-base leading-relaxed break-words whitespace-pre-wrap text-ink";

/**
 * Characters of a text body laid out in one frame: a block of 100,000 characters took about 130 ms
 * to lay out, ten million 53 s.
 */
export const TEXTE_PAR_MORCEAU = 20_000;
/** Characters drawn, a piece a frame, before the rest waits for the user's request. */
export const TEXTE_PAR_PAGE = 100_000;

interface Dessin {
  readonly source: string;
  readonly lire: (source: string) => Lecture;
  readonly morceaux: readonly string[];
  readonly longueur: number;
  readonly suite: Lecture | null;
  /** Characters to draw before waiting for the user. */
  readonly objectif: number;
  /** The piece the user's reading goes on from, once they asked for the rest. */
  readonly reprise: number | null;
}

function avance(d: Dessin): Dessin {
  if (!d.suite) return d;
  const { texte, suite } = d.suite(TEXTE_PAR_MORCEAU);
  return { ...d, morceaux: texte === "" ? d.morceaux : [...d.morceaux, texte], longueur: d.longueur + texte.length, suite };
}

function premierDessin(source: string, lire: (source: string) => Lecture): Dessin {
  return avance({ source, lire, morceaux: [], longueur: 0, suite: lire(source), objectif: TEXTE_PAR_PAGE, reprise: null });
}

/**
 * `source` read by `lire` (the text as it came by default). Only what is drawn is read, each piece
 * a block of its own so that the ones already laid out are not laid out again.
 */
export function TexteEnMorceaux({ source, lire = lectureDuTexte }: { source: string; lire?: (source: string) => Lecture }) {
  const [dessin, setDessin] = useState(() => premierDessin(source, lire));
  let courant = dessin;
  if (dessin.source !== source || dessin.lire !== lire) {
    courant = premierDessin(source, lire);
    setDessin(courant);
  }
  const aDessiner = courant.suite !== null && courant.longueur < courant.objectif;
  useEffect(() => {
    if (!aDessiner) return;
    const image = requestAnimationFrame(() => setDessin(avance));
    return () => cancelAnimationFrame(image);
  }, [aDessiner, courant]);
  // The button leaves while the rest is drawn: focus goes to the text that follows, where the
  // button was, instead of falling back to the top of the page.
  const reprendre = useCallback((bloc: HTMLDivElement | null) => {
    bloc?.focus();
  }, []);
  return (
    <>
      <div className={STYLE_TEXTE}>
        {courant.morceaux.map((morceau, n) =>
          n === courant.reprise ? (
            <div key={n} ref={reprendre} tabIndex={-1} className="outline-none">
              {morceau}
            </div>
          ) : (
            <div key={n}>{morceau}</div>
          ),
        )}
      </div>
      {courant.suite !== null && !aDessiner && (
        <Button
          variant="secondary"
          size="sm"
          className="self-start"
          onClick={() => setDessin((d) => avance({ ...d, objectif: d.longueur + TEXTE_PAR_PAGE, reprise: d.morceaux.length }))}
        >
          {TEXTE_SUITE}
        </Button>
      )}
    </>
  );
}

/** A message's plain-text body. */
export function CorpsTexte({ texte }: { texte: string }) {
  return (
    <div className="flex flex-col gap-3">
      <TexteEnMorceaux source={texte} />
    </div>
  );
}
