// The cloud's images and videos by month, in large tiles whose previews load only as they come
// near the viewport, with a viewer that steps through the whole list.
import { useEffect, useMemo, useState } from "react";
import { formatBytes } from "@norvel/core";
import type { CloudNode, Id } from "@norvel/types";
import { Button, cn, Dialog, EmptyState, ErrorState, Icon, IconButton, LoadingState, PageHeader, Spinner } from "@norvel/ui";
import { useNavigate } from "../../app/navigation";
import { messageOf, useCloudListPages } from "../../app/queries";
import { SuiteListe } from "../cloud/SuiteListe";
import { useAuthenticatedImage } from "../../app/useAuthenticatedImage";
import { useVisibleBientot } from "../../app/useVisibleBientot";
import { formatDateTime } from "../../lib/format";
import { FaireDeLaPlace, SauvegardeAutomatique } from "./telephone";
import { useTailleVignettes } from "./taille-vignettes";
import { TEXTES } from "./textes";

export { COTE, SEUIL, TAILLES, useTailleVignettes, type TailleVignette } from "./taille-vignettes";

const MOIS = new Intl.DateTimeFormat("fr-FR", { month: "long", year: "numeric" });

export interface GroupeMois {
  readonly titre: string;
  readonly fichiers: readonly CloudNode[];
}

/** Groups in the order of their first file, files in the order received. */
export function grouperParMois(fichiers: readonly CloudNode[]): GroupeMois[] {
  const groupes = new Map<string, CloudNode[]>();
  for (const fichier of fichiers) {
    const mois = MOIS.format(new Date(fichier.modifiedAt));
    const titre = mois.charAt(0).toUpperCase() + mois.slice(1);
    const groupe = groupes.get(titre);
    if (groupe) groupe.push(fichier);
    else groupes.set(titre, [fichier]);
  }
  return [...groupes].map(([titre, liste]) => ({ titre, fichiers: liste }));
}

export function PhotosModule() {
  const navigate = useNavigate();
  const { taille, cote, agrandir, reduire, gestes } = useTailleVignettes();
  const list = useCloudListPages({ kinds: ["image", "video"], sort: "modified", direction: "desc", limit: 500 });
  const fichiers = useMemo(() => (list.data?.items ?? []).filter((node) => node.kind === "file"), [list.data]);
  const groupes = useMemo(() => grouperParMois(fichiers), [fichiers]);
  const [ouvert, setOuvert] = useState<Id | null>(null);
  // Drawn a page at a time, but counted whole: the server's total, not the pages read so far; a
  // search the server pages is counted by no one, so while pages remain it is "more than" those read.
  const total = Math.max(list.data?.total ?? 0, fichiers.length);
  const plus = list.remaining === null;

  return (
    <div className="flex h-full min-h-0 flex-col">
      <PageHeader
        title={TEXTES.titre}
        subtitle={fichiers.length > 0 ? TEXTES.compte(total, plus) : TEXTES.sousTitre}
        actions={
          <>
              <IconButton label={TEXTES.plusPetites} icon={<Icon name="minus" size={16} />} disabled={taille === "petite"} onClick={reduire} />
              <IconButton label={TEXTES.plusGrandes} icon={<Icon name="plus" size={16} />} disabled={taille === "grande"} onClick={agrandir} />
          </>
        }
      />
      <div className="min-h-0 flex-1 overflow-y-auto" style={{ touchAction: "pan-y" }} {...gestes}>
        <SauvegardeAutomatique />
        <FaireDeLaPlace />
        {list.isPending ? (
          <LoadingState variant="page" />
        ) : list.isError ? (
          <ErrorState title={TEXTES.chargementImpossible} message={messageOf(list.error)} onRetry={() => void list.refetch()} />
        ) : fichiers.length === 0 ? (
          <EmptyState
            icon="fileImage"
            title={TEXTES.aucune}
            description={TEXTES.aucuneDescription}
            action={{ label: TEXTES.ouvrirCloud, onClick: () => navigate({ module: "cloud" }) }}
          />
        ) : (
          <>
          {groupes.map((groupe) => (
            <section key={groupe.titre} aria-label={groupe.titre} className="px-5 py-3">
              <h2 className="mb-2 text-sm font-semibold text-ink-muted">{`${groupe.titre} · ${groupe.fichiers.length}`}</h2>
              <ul className="grid gap-1" style={{ gridTemplateColumns: `repeat(auto-fill, minmax(${cote}px, 1fr))` }}>
                {groupe.fichiers.map((fichier) => (
                  <li key={fichier.id}>
                    <Tuile fichier={fichier} onOpen={() => setOuvert(fichier.id)} />
                  </li>
                ))}
              </ul>
            </section>
          ))}
          <SuiteListe list={list} />
          </>
        )}
      </div>
      <Visionneuse
        fichiers={fichiers}
        total={total}
        plus={plus}
        ouvert={ouvert}
        onChange={setOuvert}
        // The next page read before the last photo drawn, so that the viewer steps on through it.
        onApprocheFin={list.remaining !== 0 && !list.loadingMore ? list.loadMore : undefined}
      />
    </div>
  );
}

function Tuile({ fichier, onOpen }: { fichier: CloudNode; onOpen: () => void }) {
  const { ref, visible } = useVisibleBientot();
  const { url, loading } = useAuthenticatedImage(fichier.id, "md", visible);
  const video = fichier.fileKind === "video";
  return (
    <button
      ref={ref}
      type="button"
      title={fichier.name}
      onClick={onOpen}
      className="relative flex aspect-square w-full items-center justify-center overflow-hidden rounded-md bg-[var(--bg-subtle)] text-ink-subtle focus-visible:outline-2 focus-visible:outline-accent"
    >
      {url ? (
        <img src={url} alt={fichier.name} className="size-full object-cover" draggable={false} />
      ) : loading ? (
        <Spinner size="md" label={TEXTES.chargement} />
      ) : visible ? (
        <Icon name={video ? "fileVideo" : "fileImage"} size={28} />
      ) : null}
      {video && (
        <span className="absolute right-1 bottom-1 flex items-center rounded bg-black/60 p-0.5 text-white">
          <Icon name="fileVideo" size={12} label={TEXTES.video} />
        </span>
      )}
    </button>
  );
}

function Visionneuse({
  fichiers,
  total,
  plus,
  ouvert,
  onChange,
  onApprocheFin,
}: {
  fichiers: readonly CloudNode[];
  total: number;
  /** More follow that are not counted yet. */
  plus: boolean;
  ouvert: Id | null;
  onChange: (id: Id | null) => void;
  onApprocheFin: (() => void) | undefined;
}) {
  const rang = ouvert === null ? -1 : fichiers.findIndex((fichier) => fichier.id === ouvert);
  const presDeLaFin = rang >= 0 && rang >= fichiers.length - 2;
  useEffect(() => {
    if (presDeLaFin) onApprocheFin?.();
  }, [presDeLaFin, onApprocheFin]);
  const fichier = rang >= 0 ? fichiers[rang]! : null;
  const precedent = rang > 0 ? fichiers[rang - 1]! : null;
  const suivant = rang >= 0 && rang < fichiers.length - 1 ? fichiers[rang + 1]! : null;
  const image = useAuthenticatedImage(fichier?.id ?? null, "lg", fichier !== null);

  // A photo gone from the list (deleted elsewhere) closes the viewer.
  useEffect(() => {
    if (ouvert !== null && rang < 0) onChange(null);
  }, [ouvert, rang, onChange]);

  useEffect(() => {
    if (fichier === null) return;
    const touche = (event: KeyboardEvent) => {
      if (event.key === "ArrowLeft" && precedent) onChange(precedent.id);
      else if (event.key === "ArrowRight" && suivant) onChange(suivant.id);
      else return;
      event.preventDefault();
    };
    window.addEventListener("keydown", touche);
    return () => window.removeEventListener("keydown", touche);
  }, [fichier, precedent, suivant, onChange]);

  if (fichier === null) return null;
  return (
    <Dialog
      open
      size="lg"
      onClose={() => onChange(null)}
      title={fichier.name}
      description={[formatDateTime(fichier.modifiedAt), formatBytes(fichier.size), TEXTES.position(rang + 1, total, plus)].join(" · ")}
      footer={
        <div className="flex w-full justify-between gap-2">
          <Button variant="secondary" iconLeft={<Icon name="chevronLeft" size={16} />} disabled={!precedent} onClick={() => precedent && onChange(precedent.id)}>
            {TEXTES.precedente}
          </Button>
          <Button variant="secondary" iconRight={<Icon name="chevronRight" size={16} />} disabled={!suivant} onClick={() => suivant && onChange(suivant.id)}>
            {TEXTES.suivante}
          </Button>
        </div>
      }
    >
      <div className={cn("flex min-h-48 items-center justify-center")}>
        {image.url ? (
          <img src={image.url} alt={fichier.name} className="max-h-[60vh] max-w-full rounded-md object-contain" />
        ) : image.loading ? (
          <Spinner size="lg" label={TEXTES.chargement} />
        ) : (
          <p className="text-sm text-ink-muted">{image.unavailable ? TEXTES.sansApercu : TEXTES.apercuIndisponible}</p>
        )}
      </div>
    </Dialog>
  );
}
