// An HTML body on screen: sanitised, remote images withheld until the user asks for this very
// message, and links handed to the system's browser instead of the window.
import { useCallback, useEffect, useMemo, useState, type MouseEvent } from "react";
import { Button, Icon, cn } from "@norvel/ui";
import { usePlatform } from "../../app/platform";
import { assainirCorps, balisageTropLourd, lectureDuBalisage, lectureDuTexte, type CorpsAssaini, type Lecture } from "./sanitize";
import { CORPS_TROP_LOURD, TEXTE_SUITE, phraseImages } from "./textes";

// The message's markup carries no class nor style: its look comes from here.
const STYLE_CORPS = cn(
  "selectable max-w-none text-base leading-relaxed text-ink break-words",
  "[&_a]:text-accent [&_a]:underline [&_blockquote]:my-2 [&_blockquote]:border-l-2 [&_blockquote]:border-line-strong [&_blockquote]:pl-3 [&_blockquote]:text-ink-muted",
  "[&_h1]:text-lg [&_h1]:font-semibold [&_h2]:text-md [&_h2]:font-semibold [&_h3]:font-semibold [&_hr]:my-3 [&_hr]:border-line",
  "[&_img]:inline-block [&_img]:h-auto [&_img]:max-w-full [&_li]:ml-5 [&_ol]:list-decimal [&_p]:my-2 [&_pre]:whitespace-pre-wrap [&_ul]:list-disc",
  "[&_table]:max-w-full [&_td]:p-1 [&_td]:align-top [&_th]:p-1",
);

const STYLE_TEXTE = "selectable text-base leading-relaxed break-words whitespace-pre-wrap text-ink";

/**
 * Characters of a text body laid out in one frame: a block of 100,000 characters took about 130 ms
 * to lay out, ten million 53 s.
 */
export const TEXTE_PAR_MORCEAU = 20_000;
/** Characters drawn, a piece a frame, before the rest waits for the user's request. */
export const TEXTE_PAR_PAGE = 100_000;

interface Dessin {
  readonly html: string;
  readonly texte: string | undefined;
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

function premierDessin(html: string, texte: string | undefined): Dessin {
  // The message's own text when it has one; else the markup's, read a piece at a time.
  const lecture = texte !== undefined && /\S/.test(texte) ? lectureDuTexte(texte) : lectureDuBalisage(html);
  return avance({ html, texte, morceaux: [], longueur: 0, suite: lecture, objectif: TEXTE_PAR_PAGE, reprise: null });
}

/**
 * A body whose markup would hold the window for seconds: its text, under a notice. Only what is
 * drawn is read, a piece a frame, each piece a block of its own so that the ones already laid out
 * are not laid out again.
 */
function CorpsEnTexte({ html, texte }: { html: string; texte: string | undefined }) {
  const [dessin, setDessin] = useState(() => premierDessin(html, texte));
  let courant = dessin;
  if (dessin.html !== html || dessin.texte !== texte) {
    courant = premierDessin(html, texte);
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
    <div className="flex flex-col gap-3">
      <div role="note" className="flex items-start gap-2.5 rounded-md border border-line bg-surface-sunken px-3 py-2 text-sm">
        <Icon name="info" size={16} className="mt-0.5 shrink-0 text-ink-subtle" />
        <p className="min-w-0 flex-1 text-ink-muted">{CORPS_TROP_LOURD}</p>
      </div>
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
    </div>
  );
}

// The bodies sanitised lately, newest last: reading the same conversations in turn parses each
// body once, not twice more at every opening. Bounded by the markup it keeps.
const DEJA_ASSAINIS = new Map<string, CorpsAssaini>();
const BALISAGE_GARDE_MAX = 512 * 1024;
let balisageGarde = 0;

export function assainiGarde(html: string, imagesDistantes: boolean): CorpsAssaini {
  const cle = `${imagesDistantes ? "1" : "0"}${html}`;
  const deja = DEJA_ASSAINIS.get(cle);
  if (deja) {
    DEJA_ASSAINIS.delete(cle);
    DEJA_ASSAINIS.set(cle, deja);
    return deja;
  }
  const corps = assainirCorps(html, { imagesDistantes });
  if (cle.length > BALISAGE_GARDE_MAX) return corps;
  DEJA_ASSAINIS.set(cle, corps);
  balisageGarde += cle.length + corps.html.length;
  for (const [ancienne, ancien] of DEJA_ASSAINIS) {
    if (balisageGarde <= BALISAGE_GARDE_MAX) break;
    DEJA_ASSAINIS.delete(ancienne);
    balisageGarde -= ancienne.length + ancien.html.length;
  }
  return corps;
}

/** `texte`: the message's own text body, shown when its markup is too heavy to draw. */
export function CorpsHtml({ html, texte }: { html: string; texte?: string }) {
  if (balisageTropLourd(html)) return <CorpsEnTexte html={html} texte={texte} />;
  return <CorpsMisEnForme html={html} />;
}

function CorpsMisEnForme({ html }: { html: string }) {
  const platform = usePlatform();
  const [imagesVoulues, setImagesVoulues] = useState(false);
  const { html: sur, images } = useMemo(() => assainiGarde(html, imagesVoulues), [html, imagesVoulues]);
  const phrase = phraseImages(images, imagesVoulues);

  const ouvrirLien = (event: MouseEvent<HTMLDivElement>) => {
    const lien = event.target instanceof Element ? event.target.closest("a") : null;
    if (!lien) return;
    // The window never leaves the application: the address goes to the system's browser.
    event.preventDefault();
    const href = lien.getAttribute("href");
    if (href && event.type === "click") void platform.shell.openExternal(href).catch(() => undefined);
  };

  return (
    <div className="flex flex-col gap-3">
      {phrase !== "" && (
        <div
          role="note"
          className={cn(
            "flex items-start gap-2.5 rounded-md border px-3 py-2 text-sm",
            imagesVoulues ? "border-warning-500/40 bg-warning-500/10" : "border-line bg-surface-sunken",
          )}
        >
          <Icon name="shield" size={16} className={cn("mt-0.5 shrink-0", imagesVoulues ? "text-warning-600" : "text-ink-subtle")} />
          <p className="min-w-0 flex-1 text-ink-muted">{phrase}</p>
          {images.affichables > 0 && !imagesVoulues && (
            <Button size="sm" variant="secondary" onClick={() => setImagesVoulues(true)}>
              Afficher les images
            </Button>
          )}
        </div>
      )}
      <div className={STYLE_CORPS} onClick={ouvrirLien} onAuxClick={ouvrirLien} dangerouslySetInnerHTML={{ __html: sur }} />
    </div>
  );
}
