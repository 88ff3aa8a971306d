// An HTML body on screen: sanitised, remote images withheld until the user asks for this very
// message, and links handed to the system's browser instead of the window.
import { useMemo, useState, type MouseEvent } from "react";
import { Button, Icon, cn, useToast } from "@norvel/ui";
import { usePlatform } from "../../app/platform";
import { TexteEnMorceaux } from "./CorpsTexte";
import { assainirCorps, balisageTropLourd, imagesDistantesDuBalisage, lectureDuBalisage, type CorpsAssaini } from "./sanitize";
import { corpsTropLourd, lienDuMessage, phraseImages } from "./textes";

// The message's markup carries no class nor style: its look comes from here.
const STYLE_CORPS = cn(
  "selectable max-w-none text-base leading-relaxed text-ink break-words",
  "[&_a]:text-accent [&_a]:underline [&_blockquote]:my-2 [&_blockquote]:border-l-2 [&_blockquote]:border-line-strong [&_blockquote]:pl-3 [&_blockquote]:text-ink-muted",
  "[&_h1]:text-lg [&_h1]:font-semibold [&_h2]:text-md [&_h2]:font-semibold [&_h3]:font-semibold [&_hr]:my-3 [&_hr]:border-line",
  "[&_img]:inline-block [&_img]:h-auto [&_img]:max-w-full [&_li]:ml-5 [&_ol]:list-decimal [&_p]:my-2 [&_pre]:whitespace-pre-wrap [&_ul]:list-disc",
  "[&_table]:max-w-full [&_td]:p-1 [&_td]:align-top [&_th]:p-1",
);

/** A body whose markup would hold the window for seconds: its text, under a notice that says
 * where its pictures are. */
function CorpsEnTexte({ html, texte, imagesJointes }: { html: string; texte: string | undefined; imagesJointes: boolean }) {
  const avecTexte = texte !== undefined && /\S/.test(texte);
  const avis = useMemo(() => corpsTropLourd({ jointes: imagesJointes, distantes: imagesDistantesDuBalisage(html) }), [html, imagesJointes]);
  return (
    <div className="flex flex-col gap-3">
      <div role="note" className="flex items-start gap-2.5 rounded-md border border-line bg-surface-sunken px-3 py-2 text-sm">
        <Icon name="info" size={16} className="mt-0.5 shrink-0 text-ink-subtle" />
        <p className="min-w-0 flex-1 text-ink-muted">{avis}</p>
      </div>
      {/* The message's own text when it has one; else the markup's, read a piece at a time. */}
      {avecTexte ? <TexteEnMorceaux source={texte} /> : <TexteEnMorceaux source={html} lire={lectureDuBalisage} />}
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

/**
 * `texte`: the message's own text body, shown when its markup is too heavy to draw;
 * `imagesJointes`: the message carries pictures of its body, then offered among its attachments.
 */
export function CorpsHtml({ html, texte, imagesJointes = false }: { html: string; texte?: string; imagesJointes?: boolean }) {
  if (balisageTropLourd(html)) return <CorpsEnTexte html={html} texte={texte} imagesJointes={imagesJointes} />;
  return <CorpsMisEnForme html={html} />;
}

function CorpsMisEnForme({ html }: { html: string }) {
  const platform = usePlatform();
  const toast = useToast();
  const [imagesVoulues, setImagesVoulues] = useState(false);
  const { html: sur, images } = useMemo(() => assainiGarde(html, imagesVoulues), [html, imagesVoulues]);
  const phrase = phraseImages(images, imagesVoulues);

  const ouvrirLien = (event: MouseEvent<HTMLDivElement>) => {
    const lien = event.target instanceof Element ? event.target.closest("a") : null;
    if (!lien) return;
    // The window never leaves the application: the address goes to the system's browser.
    event.preventDefault();
    if (event.type !== "click") return;
    // A link that opens nothing says why, instead of a click that seems lost. One without an
    // address is one whose address was taken away (javascript:, file:, data:...).
    const cible = lienDuMessage(lien.getAttribute("href"));
    if ("raison" in cible) {
      toast.error("Lien non ouvert", cible.raison);
      return;
    }
    platform.shell.openExternal(cible.url).catch((refus: unknown) => toast.error("Lien non ouvert", refus instanceof Error ? refus.message : String(refus)));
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
