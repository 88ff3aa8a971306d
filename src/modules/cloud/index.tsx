// The cloud drive: sections, toolbar with breadcrumb, the current folder as a list or a grid, and
// the information panel of the selected node.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent, type KeyboardEvent } from "react";
import { formatBytes } from "@norvel/core";
import type { CloudNode, CloudQuery, CloudSort, Id, NavigationTarget, SortDirection } from "@norvel/types";
import {
  Button,
  cn,
  Dialog,
  EmptyState,
  ErrorState,
  focusAfterAction,
  focusLost,
  focusScreenStart,
  Icon,
  IconButton,
  iconForFileKind,
  Input,
  LoadingState,
  Menu,
  Progress,
  SegmentedControl,
  useMediaQuery,
  useToast,
} from "@norvel/ui";
import { usePublishAiContext } from "../../app/ai-context";
import { useIntention } from "../../app/intentions";
import { poserGarde, useNavigation } from "../../app/navigation";
import { usePlatform } from "../../app/platform";
import { messageOf, messageWithReasonOf, useCloudBreadcrumb, useCloudListPages, useCloudMutations, useStorageUsage } from "../../app/queries";
import { useCapability, useServices } from "../../app/services";
import { useUploads } from "../../app/uploads";
import { describeFilesForUpload } from "../../platform/file-drop";
import { formatDateTime, formatListDate } from "../../lib/format";
import { BarreSelection, CLASSE_LIGNE_SELECTION, useSelectionMultiple, type GestesSelection } from "../../lib/selection-multiple";
import { DeplacerCopier } from "./DeplacerCopier";
import { FilAriane } from "./FilAriane";
import { Partage } from "./Partage";
import { SuiteListe } from "./SuiteListe";
import { SynchroDossiers } from "./SynchroDossiers";
import { Vignette } from "./Vignette";

export type Section = "browse" | "recent" | "favorites" | "trash";

/**
 * The folder a place of the drive shows. Each folder opened is a place of the history, so that
 * "Précédent" goes back up. A search hit names the root "racine".
 */
export function dossierDuLieu(lieu: NavigationTarget): Id | null {
  const id = lieu.module === "cloud" ? lieu.params?.folderId : undefined;
  return id === undefined || id === "" || id === "racine" ? null : id;
}

export function requeteListe(section: Section, folder: Id | null, sort: CloudSort, direction: SortDirection): CloudQuery {
  return {
    ...(section === "browse" ? { parentId: folder } : {}),
    ...(section === "favorites" ? { favoritesOnly: true } : {}),
    ...(section === "trash" ? { trashedOnly: true } : {}),
    sort: section === "recent" ? "modified" : sort,
    direction: section === "recent" ? "desc" : direction,
    limit: 500,
  };
}

const NOUVEAU_DOSSIER = "Nouveau dossier";
/** From this width the information panel has room beside the list, whose name column keeps its width. */
const BESIDE = "(min-width: 1280px)";

/** `base`, else "base (2)", "base (3)"… : the first that no listed entry bears, letter case aside. */
export function nomLibre(base: string, nodes: readonly { name: string }[]): string {
  const pris = new Set(nodes.map((n) => n.name.toLocaleLowerCase("fr-FR")));
  let nom = base;
  for (let n = 2; pris.has(nom.toLocaleLowerCase("fr-FR")); n += 1) nom = `${base} (${n})`;
  return nom;
}

interface ActionsLigne {
  click: (node: CloudNode) => void;
  doubleClick: (node: CloudNode) => void;
  gestes: (id: Id) => GestesSelection;
  /** The row that takes the focus becomes the listing's one Tab stop. */
  focus: (id: Id) => void;
}

/**
 * One Tab stop for the whole listing, as the mail list has: the arrows go from entry to entry
 * (in the grid, left and right too), Home and End to the ends.
 */
function clavierListe(event: KeyboardEvent<HTMLElement>): void {
  const ici = event.target instanceof HTMLElement ? event.target.closest<HTMLElement>("[data-entree]") : null;
  if (!ici || event.altKey || event.ctrlKey || event.metaKey) return;
  const entrees = Array.from(event.currentTarget.querySelectorAll<HTMLElement>("[data-entree]"));
  const rang = entrees.indexOf(ici);
  const grille = event.currentTarget.getAttribute("role") === "listbox";
  const suivant = event.key === "ArrowDown" || (grille && event.key === "ArrowRight");
  const precedent = event.key === "ArrowUp" || (grille && event.key === "ArrowLeft");
  const cible = suivant
    ? entrees[Math.min(rang + 1, entrees.length - 1)]
    : precedent
      ? entrees[Math.max(rang - 1, 0)]
      : event.key === "Home"
        ? entrees[0]
        : event.key === "End"
          ? entrees[entrees.length - 1]
          : undefined;
  if (!cible) return;
  event.preventDefault();
  cible.focus();
}

/** A row of the listing as a screen reader reads it: its name, what it is, its date and its size. */
export function lectureLigneFichier(node: CloudNode, date: string): string {
  return [
    node.name,
    node.kind === "folder" ? "dossier" : "",
    node.favorite ? "favori" : "",
    node.shared ? "partagé" : "",
    date,
    node.kind === "folder" ? "" : formatBytes(node.size),
  ]
    .filter((part) => part !== "")
    .join(", ");
}

const CLASSE_LIGNE = cn(CLASSE_LIGNE_SELECTION, "cursor-default hover:bg-surface-hover aria-selected:bg-surface-selected");

// Space or Enter selects, Enter opens a folder: the same keys on a row and on a tile.
function toucheLigne(event: KeyboardEvent<HTMLElement>, node: CloudNode, actions: Pick<ActionsLigne, "click" | "doubleClick">) {
  if (event.key !== "Enter" && event.key !== " ") return;
  event.preventDefault();
  actions.click(node);
  if (event.key === "Enter") actions.doubleClick(node);
}

/** One row of the list view; `coche` is undefined outside a multiple selection. `jour` (its midnight)
 * is the day of the list's drawing: a row drawn again on another day shows "Hier" where it showed a time. */
const LigneFichier = memo(function LigneFichier({
  node,
  selectionne,
  coche,
  corbeille,
  jour,
  arret,
  actions,
}: {
  node: CloudNode;
  selectionne: boolean;
  coche: boolean | undefined;
  corbeille: boolean;
  jour: number;
  /** The listing's Tab stop. */
  arret: boolean;
  actions: ActionsLigne;
}) {
  const maintenant = new Date(jour);
  const supprime = node.deletedAt ?? node.modifiedAt;
  const date = corbeille ? `Supprimé ${formatListDate(supprime, maintenant)}` : formatListDate(node.modifiedAt, maintenant);
  return (
    <tr
      // A focusable row is named, as its cells read: a row named by nothing is read as nothing.
      aria-label={lectureLigneFichier(node, date)}
      aria-selected={selectionne}
      className={CLASSE_LIGNE}
      data-entree=""
      data-noeud={node.id}
      tabIndex={arret ? 0 : -1}
      onFocus={() => actions.focus(node.id)}
      onClick={() => actions.click(node)}
      onDoubleClick={() => actions.doubleClick(node)}
      onKeyDown={(event) => toucheLigne(event, node, actions)}
      {...actions.gestes(node.id)}
    >
      <td className="overflow-hidden px-3 py-1.5">
        <span className="flex min-w-0 items-center gap-2 [&>svg]:shrink-0">
          {coche !== undefined && <Icon name={coche ? "checkCircle" : "checkSquare"} size={16} />}
          <Icon name={node.kind === "folder" ? "folder" : iconForFileKind(node.fileKind)} size={16} />
          <span className="min-w-0 truncate" title={node.name}>
            {node.name}
          </span>
          {node.favorite && <Icon name="starFilled" size={12} label="Favori" />}
          {node.shared && <Icon name="share" size={12} label="Partagé" />}
        </span>
      </td>
      <td className="truncate px-3 py-1.5" title={corbeille ? `Supprimé le ${formatDateTime(supprime)}` : undefined}>
        {date}
      </td>
      <td className="px-3 py-1.5">{node.kind === "folder" ? "—" : formatBytes(node.size)}</td>
    </tr>
  );
});

export function CloudModule() {
  const toast = useToast();
  const platform = usePlatform();
  const uploads = useUploads();
  const canShare = useCapability("cloud.share");
  const hasVersions = useCapability("cloud.versions");
  // The promise of versions "with the connection" is true only where no server is connected.
  const demo = useServices().isDemo;
  const lieu = useNavigation((state) => state.current);
  const folder = dossierDuLieu(lieu);
  const [section, setSection] = useState<Section>("browse");
  const [view, setView] = useState<"list" | "grid">("list");
  const [sort, setSort] = useState<CloudSort>("name");
  const [direction, setDirection] = useState<SortDirection>("asc");
  const [selectedId, setSelectedId] = useState<Id | null>(lieu.entityId ?? null);
  const [focusVu, setFocusVu] = useState<Id | null>(null);
  // Another place of the drive (opened, or reached back and forth): its folder, its item.
  const [lieuVu, setLieuVu] = useState(lieu);
  if (lieuVu !== lieu) {
    setLieuVu(lieu);
    setSection("browse");
    setSelectedId(lieu.entityId ?? null);
  }
  const [infoOpen, setInfoOpen] = useState(true);
  const beside = useMediaQuery(BESIDE);
  const [syncOpen, setSyncOpen] = useState(false);
  const [shareNode, setShareNode] = useState<CloudNode | null>(null);
  const [moveNodes, setMoveNodes] = useState<{ nodes: readonly CloudNode[]; copy: boolean } | null>(null);
  const [renaming, setRenaming] = useState<{ id: Id; text: string } | null>(null);
  const [toDelete, setToDelete] = useState<readonly CloudNode[] | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const [menuOpen, setMenuOpen] = useState(false);
  const newButton = useRef<HTMLButtonElement | null>(null);
  const dropZone = useRef<HTMLDivElement | null>(null);
  const selection = useSelectionMultiple<Id>();

  const list = useCloudListPages(requeteListe(section, folder, sort, direction));
  const breadcrumb = useCloudBreadcrumb(section === "browse" ? folder : null);
  const usage = useStorageUsage();
  const mutations = useCloudMutations();
  const nodes = useMemo(() => list.data?.items ?? [], [list.data]);
  const selected = nodes.find((node) => node.id === selectedId) ?? null;
  const crumbs = breadcrumb.data ?? [];

  const { setDropTarget } = uploads;
  useEffect(() => setDropTarget(section === "browse" ? folder : null), [setDropTarget, section, folder]);

  usePublishAiContext(
    useMemo(
      () =>
        selected
          ? [
              {
                kind: selected.kind === "folder" ? ("folder" as const) : ("file" as const),
                id: selected.id,
                label: selected.name,
                excerpt: `${selected.path} — ${formatBytes(selected.size)}`,
              },
            ]
          : [],
      [selected],
    ),
  );

  const open = (id: Id | null) => {
    setSection("browse");
    setSelectedId(null);
    useNavigation.getState().navigate(id === null ? { module: "cloud" } : { module: "cloud", params: { folderId: id } });
  };

  // A name the folder does not hold yet, and a refusal said rather than swallowed.
  const newFolder = () =>
    mutations.createFolder.mutate(
      { parentId: section === "browse" ? folder : null, name: nomLibre(NOUVEAU_DOSSIER, nodes) },
      { onError: (error) => toast.error("Le dossier n’a pas été créé", messageOf(error)) },
    );

  const pick = async () => {
    if (!platform.dialogs.available) return dropZone.current?.focus();
    try {
      const paths = await platform.dialogs.openFiles({ multiple: true });
      if (paths.length === 0) return;
      const failures: string[] = [];
      const files = await describeFilesForUpload(paths, (message) => failures.push(message));
      if (files.length > 0) uploads.enqueue(files, section === "browse" ? folder : null);
      if (failures.length > 0) {
        toast.error(
          failures.length === 1 ? "Un fichier n’a pas pu être lu" : `${failures.length} fichiers n’ont pas pu être lus`,
          failures[0],
        );
      }
    } catch (reason) {
      toast.error("Impossible d’ouvrir le sélecteur de fichiers", messageWithReasonOf(reason));
    }
  };

  useIntention("cloud.newFolder", newFolder);
  useIntention("cloud.upload", () => void pick());

  // After « Corbeille » or « Restaurer » the entry leaves the listing and the panel with it: the
  // focus goes to the entry that followed it (else the one before), where the user goes on, rather
  // than to the page.
  const apresRetrait = useRef<{ voisin: Id | null; partis: readonly Id[] } | null>(null);
  const [retraits, setRetraits] = useState(0);
  const retirer = (partis: readonly CloudNode[]) => {
    const ici = nodes.findIndex((n) => n.id === partis[0]?.id);
    const restants = nodes.filter((n) => !partis.some((p) => p.id === n.id));
    const voisin = ici >= 0 ? (restants[ici] ?? restants[ici - 1]) : undefined;
    apresRetrait.current = { voisin: voisin?.id ?? null, partis: partis.map((p) => p.id) };
    if (voisin) setFocusVu(voisin.id);
    setSelectedId(null);
    setRetraits((n) => n + 1);
  };
  // Before paint: no moment where the focus is on the page's body.
  useLayoutEffect(() => {
    const attendu = apresRetrait.current;
    if (!attendu) return;
    // The last entry gone: once the listing says so, its empty state's action takes the focus.
    if (attendu.voisin === null && nodes.some((n) => attendu.partis.includes(n.id))) return;
    apresRetrait.current = null;
    if (!focusLost()) return;
    const zone = dropZone.current;
    const entrees = Array.from(zone?.querySelectorAll<HTMLElement>("[data-entree]") ?? []);
    const cible =
      entrees.find((e) => e.dataset.noeud === attendu.voisin) ?? entrees.find((e) => e.tabIndex === 0) ?? zone?.querySelector<HTMLElement>("button");
    if (cible) focusAfterAction(cible);
    else focusScreenStart();
  }, [retraits, nodes]);

  const trash = async (targets: readonly CloudNode[]) => {
    try {
      await mutations.trash.mutateAsync(targets.map((node) => node.id));
      retirer(targets);
      selection.quitter();
      // The rows leave without a word: the notifications' live region says what became of them.
      const seul = targets.length === 1 ? targets[0] : undefined;
      toast.success(seul ? "Mis à la corbeille" : `${targets.length} éléments mis à la corbeille`, seul?.name);
    } catch (reason) {
      toast.error("Impossible de mettre à la corbeille", messageWithReasonOf(reason));
    }
  };

  const restore = async (node: CloudNode) => {
    try {
      await mutations.restore.mutateAsync([node.id]);
      retirer([node]);
      toast.success("Restauré", node.name);
    } catch (reason) {
      toast.error("Impossible de restaurer", messageWithReasonOf(reason));
    }
  };

  const confirmDelete = async () => {
    if (!toDelete) return;
    setDeleteError(null);
    try {
      await mutations.deleteForever.mutateAsync(toDelete.map((node) => node.id));
      setToDelete(null);
      setSelectedId(null);
      selection.quitter();
    } catch (reason) {
      // The dialog stays: closing it would read as done.
      setDeleteError(messageWithReasonOf(reason));
    }
  };

  const commitRename = async () => {
    if (!renaming) return;
    const node = nodes.find((n) => n.id === renaming.id);
    const name = renaming.text.trim();
    setRenaming(null);
    if (!node || name === "" || name === node.name) return;
    try {
      await mutations.rename.mutateAsync({ id: node.id, name });
    } catch (reason) {
      toast.error("Impossible de renommer", messageWithReasonOf(reason));
    }
  };

  // A name being typed is the user's: whatever would take the field away (another screen, the
  // tray, quitting) waits until it is sent, as leaving the field does.
  const renommage = useRef(commitRename);
  renommage.current = commitRename;
  const enCoursDeRenommage = renaming !== null;
  useEffect(() => {
    if (!enCoursDeRenommage) return;
    return poserGarde((move) => {
      void renommage.current().finally(move);
      return true;
    });
  }, [enCoursDeRenommage]);

  const sortBy = (criterion: CloudSort) => {
    if (criterion === sort) setDirection(direction === "asc" ? "desc" : "asc");
    else {
      setSort(criterion);
      setDirection("asc");
    }
  };

  const click = (node: CloudNode) => {
    if (selection.interceptClic(node.id)) return;
    setSelectedId(node.id);
  };
  const doubleClick = (node: CloudNode) => {
    if (node.kind === "folder") open(node.id);
  };

  // Tiles take the focus as rows do.
  const keyDown = (node: CloudNode) => (event: KeyboardEvent<HTMLElement>) => toucheLigne(event, node, { click, doubleClick });

  // The rows' handlers stay the same from one render to the next, so that a row is drawn again
  // only when what it shows changes (a click would otherwise redraw five hundred of them).
  const derniers = useRef({ click, doubleClick });
  useLayoutEffect(() => {
    derniers.current = { click, doubleClick };
  });
  const { gestes } = selection;
  const aujourdhui = new Date();
  const jour = new Date(aujourdhui.getFullYear(), aujourdhui.getMonth(), aujourdhui.getDate()).getTime();
  const actionsLigne = useMemo<ActionsLigne>(
    () => ({
      click: (node) => derniers.current.click(node),
      doubleClick: (node) => derniers.current.doubleClick(node),
      gestes,
      focus: setFocusVu,
    }),
    [gestes],
  );
  // The entry last focused, else the one selected, else the first: the only one Tab reaches.
  const arret = [focusVu, selectedId].find((id) => id !== null && nodes.some((n) => n.id === id)) ?? nodes[0]?.id;

  const browserDrop = (event: DragEvent<HTMLDivElement>) => {
    if (platform.info.native) return;
    event.preventDefault();
    const files = Array.from(event.dataTransfer.files);
    if (files.length > 0) uploads.enqueue(files, section === "browse" ? folder : null);
  };

  const sections: { id: Section; label: string; icon: Parameters<typeof Icon>[0]["name"] }[] = [
    { id: "browse", label: "Accueil", icon: "home" },
    { id: "recent", label: "Récents", icon: "clock" },
    { id: "favorites", label: "Favoris", icon: "star" },
    { id: "trash", label: "Corbeille", icon: "trash" },
  ];

  const selectedNodes = nodes.filter((node) => selection.contient(node.id));

  const informations = infoOpen && selected && (
    <aside
      aria-label="Informations"
      className={cn(
        "w-72 flex-col gap-3 overflow-y-auto border-l border-line p-3",
        // Without room beside the list, the panel opens over it, under the toolbar that closes it.
        beside ? "flex shrink-0" : "absolute inset-y-0 right-0 z-20 hidden max-w-full bg-surface shadow-lg md:flex",
      )}
    >
      <Vignette noeud={selected} taille="lg" />
      {renaming?.id === selected.id ? (
        <Input
          aria-label="Nouveau nom"
          autoFocus
          value={renaming.text}
          onChange={(event) => setRenaming({ id: selected.id, text: event.target.value })}
          onBlur={() => void commitRename()}
          onKeyDown={(event) => {
            if (event.key === "Enter") void commitRename();
            if (event.key === "Escape") setRenaming(null);
          }}
        />
      ) : (
        <h2 className="break-words text-md font-semibold">{selected.name}</h2>
      )}
      <dl className="grid grid-cols-[auto_minmax(0,1fr)] gap-x-3 gap-y-1 text-sm">
        <dt className="text-ink-muted">Type</dt>
        <dd className="break-all">{selected.kind === "folder" ? "Dossier" : (selected.mimeType ?? "Fichier")}</dd>
        <dt className="text-ink-muted">Taille</dt>
        <dd>{selected.kind === "folder" ? "—" : formatBytes(selected.size)}</dd>
        <dt className="text-ink-muted">Modifié</dt>
        <dd>{formatDateTime(selected.modifiedAt)}</dd>
        {selected.deletedAt !== undefined && (
          <>
            <dt className="text-ink-muted">Supprimé</dt>
            <dd>{formatDateTime(selected.deletedAt)}</dd>
          </>
        )}
        <dt className="text-ink-muted">Créé</dt>
        <dd>{formatDateTime(selected.createdAt)}</dd>
        <dt className="text-ink-muted">Chemin</dt>
        <dd className="break-all">{selected.path}</dd>
      </dl>
      <div className="flex flex-wrap gap-2">
        <Button size="sm" variant="secondary" onClick={() => mutations.setFavorite.mutate({ id: selected.id, favorite: !selected.favorite })}>
          {selected.favorite ? "Retirer" : "Favori"}
        </Button>
        {section !== "trash" && (
          <>
            <Button size="sm" variant="secondary" onClick={() => setRenaming({ id: selected.id, text: selected.name })}>
              Renommer
            </Button>
            <Button size="sm" variant="secondary" onClick={() => setMoveNodes({ nodes: [selected], copy: false })}>
              Déplacer
            </Button>
            <Button size="sm" variant="secondary" onClick={() => setMoveNodes({ nodes: [selected], copy: true })}>
              Copier
            </Button>
          </>
        )}
        {canShare && section !== "trash" && (
          <Button size="sm" variant="secondary" onClick={() => setShareNode(selected)}>
            Partager
          </Button>
        )}
        {section === "trash" ? (
          <>
            <Button size="sm" variant="secondary" onClick={() => void restore(selected)}>
              Restaurer
            </Button>
            <Button size="sm" variant="danger" onClick={() => setToDelete([selected])}>
              Supprimer
            </Button>
          </>
        ) : (
          <Button size="sm" variant="secondary" onClick={() => void trash([selected])}>
            Corbeille
          </Button>
        )}
      </div>
      {!hasVersions && demo && <p className="text-xs text-ink-muted">L’historique des versions arrivera avec la connexion à NorvelCloud.</p>}
    </aside>
  );

  return (
    <div className="flex h-full min-h-0">
      <nav aria-label="Sections" className="hidden w-52 shrink-0 flex-col gap-1 border-r border-line p-2 md:flex">
        {sections.map((item) => (
          <Button
            key={item.id}
            className="justify-start"
            variant={section === item.id ? "subtle" : "ghost"}
            iconLeft={<Icon name={item.icon} size={16} />}
            aria-current={section === item.id ? "page" : undefined}
            onClick={() => {
              if (item.id === "browse") open(null);
              setSection(item.id);
              setSelectedId(null);
            }}
          >
            {item.label}
          </Button>
        ))}
        <Button variant="ghost" className="justify-start" iconLeft={<Icon name="refresh" size={16} />} onClick={() => setSyncOpen(true)}>
          Synchroniser
        </Button>
        {usage.data && (
          <div className="mt-auto p-2 text-xs">
            {/* Without a limit there is nothing to fill: the space used, alone. */}
            {usage.data.quota !== null && (
              <Progress value={usage.data.used} max={usage.data.quota > 0 ? usage.data.quota : Math.max(usage.data.used, 1)} size="sm" label="Occupation du stockage" />
            )}
            <p className="mt-1 text-ink-muted">
              {usage.data.quota === null
                ? `${formatBytes(usage.data.used)} utilisés`
                : `${formatBytes(usage.data.used)} utilisés sur ${formatBytes(usage.data.quota)}`}
            </p>
          </div>
        )}
      </nav>

      <div className="flex min-w-0 flex-1 flex-col">
        {/* The place shown, for whoever arrives here by heading; the trail draws it for the eye. */}
        <h1 className="sr-only">
          {section === "browse" ? (crumbs[crumbs.length - 1]?.name ?? "NorvelCloud") : sections.find((item) => item.id === section)?.label}
        </h1>
        <div className="flex items-center gap-2 border-b border-line p-2">
          {crumbs.length > 0 && (
            <IconButton
              className="md:hidden"
              label="Dossier parent"
              icon={<Icon name="arrowLeft" size={16} />}
              onClick={() => open(crumbs.length > 1 ? crumbs[crumbs.length - 2]!.id : null)}
            />
          )}
          <FilAriane crumbs={section === "browse" ? crumbs : []} onOpen={open} />
          <Button ref={newButton} iconLeft={<Icon name="plus" size={16} />} onClick={() => setMenuOpen(true)}>
            Nouveau
          </Button>
          <Menu
            open={menuOpen}
            onOpenChange={setMenuOpen}
            anchor={newButton.current}
            label="Créer"
            entries={[
              { id: "dossier", label: "Nouveau dossier", icon: "folder", onSelect: newFolder },
              { id: "deposer", label: "Déposer des fichiers", icon: "upload", onSelect: () => void pick() },
            ]}
          />
          <SegmentedControl
            label="Affichage"
            value={view}
            onValueChange={(value) => setView(value === "grid" ? "grid" : "list")}
            options={[
              { value: "list", label: "Liste", icon: <Icon name="list" size={14} /> },
              { value: "grid", label: "Grille", icon: <Icon name="grid" size={14} /> },
            ]}
          />
          <IconButton label="Informations" icon={<Icon name="info" size={16} />} aria-pressed={infoOpen} onClick={() => setInfoOpen(!infoOpen)} />
        </div>

        <div className="relative flex min-h-0 flex-1 flex-col">
          {selection.actif && (
            <BarreSelection
              nombre={selection.selection.length}
              onQuitter={selection.quitter}
              onToutSelectionner={() => selection.toutSelectionner(nodes.map((node) => node.id))}
              libelle={section === "trash" ? "Supprimer définitivement" : "Corbeille"}
              danger={section === "trash"}
              onSupprimer={() => (section === "trash" ? setToDelete(selectedNodes) : void trash(selectedNodes))}
            />
          )}

          <div
            ref={dropZone}
            tabIndex={-1}
            className="relative min-h-0 flex-1 overflow-x-hidden overflow-y-auto outline-none"
            onDragOver={(event) => !platform.info.native && event.preventDefault()}
            onDrop={browserDrop}
          >
            {uploads.hovering && (
              <div className="pointer-events-none absolute inset-2 z-10 flex items-center justify-center rounded-lg border-2 border-dashed border-accent bg-surface/80 text-md font-medium">
                Déposer pour envoyer dans ce dossier
              </div>
            )}
            {list.isPending ? (
              <LoadingState variant="list" rows={10} />
            ) : list.isError ? (
              <ErrorState title="Vos fichiers n’ont pas pu être chargés" message={messageOf(list.error)} onRetry={() => void list.refetch()} />
            ) : nodes.length === 0 ? (
              section === "trash" ? (
                <EmptyState
                  icon="trash"
                  title="La corbeille est vide"
                  description="Les éléments supprimés apparaîtront ici avant leur suppression définitive."
                  action={{ label: "Retour à l’accueil", onClick: () => open(null) }}
                />
              ) : section === "favorites" ? (
                <EmptyState
                  icon="star"
                  title="Aucun favori"
                  description="Marquez un fichier d’une étoile pour le retrouver ici."
                  action={{ label: "Nouveau dossier", onClick: newFolder }}
                />
              ) : (
                <EmptyState
                  icon="folder"
                  title="Ce dossier est vide"
                  description="Glissez un fichier ici, ou créez un dossier pour commencer à organiser."
                  action={{ label: "Nouveau dossier", onClick: newFolder }}
                />
              )
            ) : (
              <>
                {section === "trash" && (
                  <p className="p-3 text-sm text-ink-muted">
                    Ces éléments ont été supprimés. Un fichier peut porter le même nom qu’un fichier encore présent : ce sont deux copies distinctes.
                  </p>
                )}
                {view === "list" ? (
                  // Fixed columns: a long name is cut in its own column and never widens the table,
                  // which would scroll sideways as soon as a row takes the focus.
                  <table role="grid" aria-label="Fichiers" aria-multiselectable className="w-full table-fixed text-sm">
                    <colgroup>
                      <col />
                      <col className="w-44" />
                      <col className="w-24" />
                    </colgroup>
                    <thead>
                      <tr className="text-left text-ink-muted">
                        {(
                          [
                            ["name", "Nom"],
                            ["modified", section === "trash" ? "Supprimé" : "Modifié"],
                            ["size", "Taille"],
                          ] as const
                        ).map(([criterion, label]) => (
                          <th key={criterion} aria-sort={sort === criterion ? (direction === "asc" ? "ascending" : "descending") : undefined}>
                            <button type="button" className="px-3 py-2" onClick={() => sortBy(criterion)}>
                              {label}
                            </button>
                          </th>
                        ))}
                      </tr>
                    </thead>
                    <tbody onKeyDown={clavierListe}>
                      {nodes.map((node) => (
                        <LigneFichier
                          key={node.id}
                          node={node}
                          selectionne={selected?.id === node.id || selection.contient(node.id)}
                          coche={selection.actif ? selection.contient(node.id) : undefined}
                          corbeille={section === "trash"}
                          jour={jour}
                          arret={node.id === arret}
                          actions={actionsLigne}
                        />
                      ))}
                    </tbody>
                  </table>
                ) : (
                  <ul
                    role="listbox"
                    aria-label="Fichiers"
                    aria-multiselectable
                    className="grid grid-cols-[repeat(auto-fill,minmax(148px,1fr))] gap-3 p-3"
                    onKeyDown={clavierListe}
                  >
                    {nodes.map((node) => (
                      <li
                        key={node.id}
                        role="option"
                        aria-selected={selected?.id === node.id || selection.contient(node.id)}
                        className={cn(CLASSE_LIGNE_SELECTION, "rounded-md p-2 hover:bg-surface-hover aria-selected:bg-surface-selected")}
                        data-entree=""
                        data-noeud={node.id}
                        tabIndex={node.id === arret ? 0 : -1}
                        onFocus={() => setFocusVu(node.id)}
                        onClick={() => click(node)}
                        onDoubleClick={() => doubleClick(node)}
                        onKeyDown={keyDown(node)}
                        {...selection.gestes(node.id)}
                      >
                        <Vignette noeud={node} taille="md" />
                        <span className="mt-1 line-clamp-2 text-sm break-words">{node.name}</span>
                      </li>
                    ))}
                  </ul>
                )}
                <SuiteListe list={list} />
              </>
            )}
          </div>
          {!beside && informations}
        </div>
      </div>

      {beside && informations}

      <Dialog open={syncOpen} onClose={() => setSyncOpen(false)} title="Synchroniser mes dossiers" size="lg">
        <SynchroDossiers />
      </Dialog>
      <Partage noeud={shareNode} onClose={() => setShareNode(null)} />
      {moveNodes && <DeplacerCopier noeuds={moveNodes.nodes} copie={moveNodes.copy} onClose={() => setMoveNodes(null)} />}
      <Dialog
        open={toDelete !== null}
        onClose={() => {
          setToDelete(null);
          setDeleteError(null);
        }}
        title="Supprimer définitivement ?"
        size="sm"
        closeOnOverlayClick={false}
        actions={[
          <Button
            key="annuler"
            variant="secondary"
            onClick={() => {
              setToDelete(null);
              setDeleteError(null);
            }}
          >
            Annuler
          </Button>,
          <Button key="supprimer" variant="danger" loading={mutations.deleteForever.isPending} onClick={() => void confirmDelete()}>
            Supprimer définitivement
          </Button>,
        ]}
      >
        <p className="text-sm">
          {toDelete && toDelete.length === 1 ? `« ${toDelete[0]!.name} » sera détruit sur le serveur.` : `${toDelete?.length ?? 0} éléments seront détruits sur le serveur.`}
        </p>
        <p className="mt-2 text-sm text-ink-muted">
          La corbeille est le dernier endroit d’où un fichier peut revenir. Après cela, plus rien ne permet de le récupérer — ni ici, ni depuis le site web.
        </p>
        {deleteError && (
          <p role="alert" className="mt-2 text-sm whitespace-pre-line text-danger-600">
            {deleteError}
          </p>
        )}
      </Dialog>
    </div>
  );
}

export default CloudModule;
