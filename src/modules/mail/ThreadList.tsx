// The conversation list of the current folder: search, filter chips, day groups, stars, paging
// and multi-selection. A failed list shows its failure, never an empty folder.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import type { Id, MailAddress, MailQuery, MailThread } from "@norvel/types";
import { Avatar, Button, EmptyState, ErrorState, Icon, IconButton, LoadingState, SearchInput, cn, focusAfterAction, focusLost } from "@norvel/ui";
import { messageOf, useMailMutations, useMailThreads } from "../../app/queries";
import { formatListDate } from "../../lib/format";
import { BarreSelection, CLASSE_LIGNE_SELECTION, useSelectionMultiple } from "../../lib/selection-multiple";
import { GROUPES_JOUR, groupeJour, type GroupeJour } from "./textes";

export type Filtre = "all" | "unread" | "flagged" | "attachments";

const FILTRES: readonly { id: Filtre; label: string }[] = [
  { id: "all", label: "Tous" },
  { id: "unread", label: "Non lus" },
  { id: "flagged", label: "Favoris" },
  { id: "attachments", label: "Pièces jointes" },
];

export const LIMITE_LISTE = 200;
const ATTENTE_RECHERCHE_MS = 300;

export function requeteListe(folderId: Id | undefined, search: string, filtre: Filtre, cursor: string | null): MailQuery {
  const texte = search.trim();
  return {
    ...(folderId !== undefined ? { folderId } : {}),
    ...(texte !== "" ? { search: texte } : {}),
    ...(filtre === "unread" ? { unreadOnly: true } : {}),
    ...(filtre === "flagged" ? { flaggedOnly: true } : {}),
    ...(filtre === "attachments" ? { hasAttachments: true } : {}),
    ...(cursor !== null ? { cursor } : {}),
    limit: LIMITE_LISTE,
  };
}

/** The name of the row and that of its avatar. */
function nomDe(thread: MailThread, destinataires: boolean): { nom: string; avatar: string } {
  const nomme = (p: MailAddress | undefined) => p?.name || p?.email || "?";
  // Sent mail and drafts are all the user's own: who they go to tells them apart.
  const autres = destinataires ? thread.participants.slice(1) : [];
  if (autres.length === 0) return { nom: nomme(thread.participants[0]), avatar: nomme(thread.participants[0]) };
  return { nom: `À : ${autres.map(nomme).join(", ")}`, avatar: nomme(autres[0]) };
}

/** One Tab stop for the whole list: the arrows go from conversation to conversation, Home and End
 * to the ends, the right arrow to the row's star and the left arrow back to its row. */
function clavierConversations(event: KeyboardEvent<HTMLElement>): void {
  const ici = event.target instanceof HTMLElement ? event.target : null;
  const ligne = ici?.closest<HTMLElement>("[data-conversation]");
  if (!ici || !ligne || event.altKey || event.ctrlKey || event.metaKey) return;
  const lignes = Array.from(event.currentTarget.querySelectorAll<HTMLElement>("[data-conversation]"));
  const rang = lignes.indexOf(ligne);
  const cible = (() => {
    switch (event.key) {
      case "ArrowDown":
        return lignes[Math.min(rang + 1, lignes.length - 1)];
      case "ArrowUp":
        return lignes[Math.max(rang - 1, 0)];
      case "Home":
        return lignes[0];
      case "End":
        return lignes[lignes.length - 1];
      default:
        return undefined;
    }
  })();
  let focus: HTMLElement | null | undefined = cible?.querySelector<HTMLElement>("[data-ligne]");
  if (event.key === "ArrowRight" && ici.hasAttribute("data-ligne")) focus = ligne.querySelector<HTMLElement>("[data-etoile]");
  if (event.key === "ArrowLeft" && ici.hasAttribute("data-etoile")) focus = ligne.querySelector<HTMLElement>("[data-ligne]");
  if (!focus) return;
  event.preventDefault();
  focus.focus();
}

function useRetarde<T>(value: T, ms: number): T {
  const [later, setLater] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setLater(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return later;
}

export interface ThreadListProps {
  readonly folderId: Id | undefined;
  readonly folderName: string;
  /** Sent mail and drafts: the rows name the recipients rather than the user. */
  readonly destinataires?: boolean;
  readonly search: string;
  readonly onSearch: (text: string) => void;
  readonly filtre: Filtre;
  readonly onFiltre: (filtre: Filtre) => void;
  readonly activeId: Id | null;
  readonly onOpen: (thread: MailThread) => void;
  /** The open conversation was removed. */
  readonly onClosed: () => void;
  readonly onCompose: () => void;
  readonly etroit: boolean;
  readonly onOpenFolders: () => void;
}

export const TEXTE_PLUS_ANCIENS = "D’autres messages, plus anciens, sont sur le serveur : « Plus anciens » les affiche.";
export const TEXTE_DEBUT_DOSSIER = "Aucun message plus ancien : c’est le début de ce dossier.";

/** Messages the server holds but whose description could not be read: never silently left out. */
export function texteIllisibles(nombre: number): string {
  const n = nombre.toLocaleString("fr-FR");
  return nombre === 1
    ? "1 message de ce dossier n’a pas pu être lu : il n’apparaît pas dans la liste."
    : `${n} messages de ce dossier n’ont pas pu être lus : ils n’apparaissent pas dans la liste.`;
}

export function ThreadList(props: ThreadListProps) {
  const { folderId, folderName, destinataires = false, search, onSearch, filtre, onFiltre, activeId, onOpen, onClosed, onCompose, etroit, onOpenFolders } = props;
  const recherche = useRetarde(search, ATTENTE_RECHERCHE_MS);
  // The pages up to the one shown, each with its cursor and the rank of its first conversation:
  // a stack, so that "more recent" goes back.
  const [pages, setPages] = useState<readonly { cursor: string | null; debut: number }[]>([{ cursor: null, debut: 0 }]);
  const page = pages[pages.length - 1]!;
  const cursor = page.cursor;
  const contexte = `${folderId ?? ""}\u0000${recherche.trim()}\u0000${filtre}`;
  const [contexteVu, setContexteVu] = useState(contexte);
  if (contexteVu !== contexte) {
    setContexteVu(contexte);
    setPages([{ cursor: null, debut: 0 }]);
  }
  // Another folder, search or filter opens at its top (its newest), not where the previous one was.
  const defilement = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (defilement.current) defilement.current.scrollTop = 0;
  }, [contexte]);
  const query = useMemo(() => requeteListe(folderId, recherche, filtre, cursor), [folderId, recherche, filtre, cursor]);
  const threads = useMailThreads(query);
  const { setFlag, remove } = useMailMutations();
  const sel = useSelectionMultiple<Id>();
  const items = useMemo(() => threads.data?.items ?? [], [threads.data]);
  // The conversation Tab reaches: the last one focused, else the open one, else the first.
  const [focusVu, setFocusVu] = useState<Id | null>(null);
  const tabulable = [focusVu, activeId].find((id) => id !== null && items.some((t) => t.id === id)) ?? items[0]?.id;
  // The rows' gestures, the same object at every render: opening a conversation then draws the
  // two rows whose state changed, not the whole list again before the reader can be drawn.
  const dernier = useRef({ sel, onOpen, setFlag });
  useLayoutEffect(() => {
    dernier.current = { sel, onOpen, setFlag };
  });
  const actions = useMemo<ActionsLigne>(
    () => ({
      focus: (thread) => setFocusVu(thread.id),
      ouvrir: (thread) => {
        if (dernier.current.sel.interceptClic(thread.id)) return;
        dernier.current.onOpen(thread);
      },
      etoile: (thread) => dernier.current.setFlag.mutate({ ids: [thread.id], flagged: !thread.flags.flagged }),
    }),
    [],
  );

  const groupes = useMemo(() => {
    const maintenant = new Date();
    const par = new Map<GroupeJour, MailThread[]>();
    for (const t of items) {
      const g = groupeJour(t.lastMessageAt, maintenant);
      const list = par.get(g);
      if (list) list.push(t);
      else par.set(g, [t]);
    }
    return GROUPES_JOUR.flatMap((g) => (par.has(g) ? [{ titre: g, threads: par.get(g)! }] : []));
  }, [items]);

  const supprimerSelection = () => {
    const ids = [...sel.selection];
    remove.mutate(ids, {
      onSuccess: () => {
        if (activeId !== null && ids.includes(activeId)) onClosed();
        sel.quitter();
      },
    });
  };

  const boutonRecents = useRef<HTMLButtonElement>(null);
  const boutonAnciens = useRef<HTMLButtonElement>(null);
  // The pager button last pressed, until the page it asked for is drawn: where that drawing took the
  // focus away (an empty later page's own « Plus récents » gone), it comes back to the pager.
  const pagerUtilise = useRef<"recents" | "anciens" | null>(null);
  useLayoutEffect(() => {
    const utilise = pagerUtilise.current;
    if (utilise === null || threads.isFetching) return;
    pagerUtilise.current = null;
    if (!focusLost()) return;
    const cible = (utilise === "anciens" ? boutonAnciens.current : boutonRecents.current) ?? boutonRecents.current ?? boutonAnciens.current;
    if (cible) focusAfterAction(cible);
  });

  const position = (() => {
    const total = threads.data?.total;
    if (items.length === 0) return null;
    // Until the oldest window is read, the service does not know how many there are.
    const rang = `${page.debut + 1}–${page.debut + items.length}`;
    return total === undefined ? rang : `${rang} sur ${total}`;
  })();

  // A pager button that has nothing left to show stays focusable (aria-disabled, a press ignored):
  // disabled, it would drop the focus to the page's body on the last page or back on the first.
  const recentsInactif = pages.length === 1;
  const anciensInactif = !threads.data?.nextCursor;
  const pager = (pages.length > 1 || threads.data?.nextCursor) && (
    <div className="flex items-center justify-between gap-2 border-t border-line px-3 py-2 text-sm text-ink-muted">
      <Button
        ref={boutonRecents}
        variant="ghost"
        size="sm"
        aria-disabled={recentsInactif || undefined}
        className={cn(recentsInactif && "cursor-not-allowed opacity-50")}
        iconLeft={<Icon name="chevronLeft" size={14} />}
        onClick={() => {
          if (recentsInactif) return;
          pagerUtilise.current = "recents";
          setPages((p) => p.slice(0, -1));
        }}
      >
        Plus récents
      </Button>
      {position !== null && <span aria-live="polite">{position}</span>}
      <Button
        ref={boutonAnciens}
        variant="ghost"
        size="sm"
        aria-disabled={anciensInactif || undefined}
        className={cn(anciensInactif && "cursor-not-allowed opacity-50")}
        iconRight={<Icon name="chevronRight" size={14} />}
        onClick={() => {
          const next = threads.data?.nextCursor;
          if (!next) return;
          pagerUtilise.current = "anciens";
          setPages((p) => [...p, { cursor: next, debut: page.debut + items.length }]);
        }}
      >
        Plus anciens
      </Button>
    </div>
    );

  let corps;
  if (threads.isPending) {
    corps = <LoadingState rows={10} label="Chargement des conversations…" />;
  } else if (threads.isError && !threads.data) {
    corps = (
      <ErrorState compact title="Impossible de lire ce dossier" message={messageOf(threads.error)} onRetry={() => void threads.refetch()} />
    );
  } else if (items.length === 0 && pages.length > 1) {
    // A later page left empty (its messages left the folder since): the way back stays.
    corps = (
      <EmptyState
        compact
        icon="inbox"
        title="Aucun message plus ancien"
        description={TEXTE_DEBUT_DOSSIER}
        action={{
          label: "Plus récents",
          onClick: () => {
            pagerUtilise.current = "recents";
            setPages((p) => p.slice(0, -1));
          },
          icon: "chevronLeft",
        }}
      />
    );
  } else if (items.length === 0) {
    corps = (
      <EmptyState
        compact
        icon="inbox"
        title={(threads.data?.unreadable ?? 0) > 0 ? "Aucun message lisible dans ce dossier" : "Aucun message dans ce dossier"}
        description={
          (threads.data?.unreadable ?? 0) > 0
            ? texteIllisibles(threads.data!.unreadable!)
            : search.trim() !== ""
              ? "Aucun message ne correspond à cette recherche."
              : "Rien à traiter ici pour le moment."
        }
        action={{ label: "Nouveau message", onClick: onCompose, icon: "edit" }}
      />
    );
  } else {
    corps = (
      <>
        {groupes.map((groupe) => (
          <section key={groupe.titre} aria-label={groupe.titre}>
            <h2 className="sticky top-0 z-[1] border-b border-line bg-surface/95 px-4 py-1.5 text-xs font-semibold tracking-wide text-ink-subtle uppercase backdrop-blur">
              {groupe.titre}
            </h2>
            <ul>
              {groupe.threads.map((thread) => (
                <LigneConversation
                  key={thread.id}
                  thread={thread}
                  destinataires={destinataires}
                  active={thread.id === activeId}
                  tabulable={thread.id === tabulable}
                  selectionActive={sel.actif}
                  coche={sel.contient(thread.id)}
                  gestes={sel.gestes}
                  actions={actions}
                />
              ))}
            </ul>
          </section>
        ))}
        {threads.data?.olderOnServer && (
          <p className="border-t border-line px-4 py-2 text-sm text-ink-muted">{TEXTE_PLUS_ANCIENS}</p>
        )}
        {threads.data?.unreadable !== undefined && threads.data.unreadable > 0 && (
          <p className="border-t border-line px-4 py-2 text-sm text-ink-muted">{texteIllisibles(threads.data.unreadable)}</p>
        )}
        {pages.length > 1 && !threads.data?.nextCursor && (
          <p className="border-t border-line px-4 py-2 text-sm text-ink-muted">{TEXTE_DEBUT_DOSSIER}</p>
        )}
        {pager}
      </>
    );
  }

  return (
    <div className="flex h-full flex-col bg-surface">
      {sel.actif ? (
        <BarreSelection
          nombre={sel.selection.length}
          onSupprimer={supprimerSelection}
          onQuitter={sel.quitter}
          onToutSelectionner={() => sel.toutSelectionner(items.map((t) => t.id))}
          enCours={remove.isPending}
        />
      ) : (
        <header className="flex flex-col gap-2 border-b border-line px-3 pt-3 pb-2">
          <div className="flex items-center gap-2">
            {etroit && (
              <Button variant="ghost" size="sm" iconLeft={<Icon name="panelLeft" size={15} />} onClick={onOpenFolders}>
                Dossiers
              </Button>
            )}
            <h1 className="min-w-0 flex-1 truncate text-md font-semibold">{folderName}</h1>
            <IconButton label="Nouveau message" variant="primary" icon={<Icon name="edit" size={15} />} tooltip onClick={onCompose} />
          </div>
          <SearchInput
            size="sm"
            aria-label="Rechercher dans ce dossier"
            placeholder="Rechercher dans ce dossier"
            value={search}
            onValueChange={onSearch}
            loading={threads.isFetching && recherche.trim() !== ""}
          />
          <div role="group" aria-label="Filtrer" className="flex flex-wrap gap-1">
            {FILTRES.map((f) => (
              <button
                key={f.id}
                type="button"
                aria-pressed={filtre === f.id}
                onClick={() => onFiltre(f.id)}
                className={cn(
                  "h-6 cursor-pointer rounded-full border px-2.5 text-xs font-medium transition-colors",
                  filtre === f.id
                    ? "border-accent bg-accent-soft text-accent"
                    : "border-line text-ink-muted hover:border-line-strong hover:text-ink",
                )}
              >
                {f.label}
              </button>
            ))}
          </div>
        </header>
      )}
      {/* The sticky day heading never lies over the row that the keyboard or a link brings into view. */}
      <div ref={defilement} className="min-h-0 flex-1 overflow-y-auto scroll-pt-8" aria-busy={threads.isFetching || undefined} onKeyDown={clavierConversations}>
        {corps}
      </div>
    </div>
  );
}

/** The attachments as a row reads them: their count with its word, where the server gave it. */
export function piecesJointes(nombre: number | undefined): string {
  if (nombre === undefined || nombre <= 0) return "pièces jointes";
  return nombre === 1 ? "1 pièce jointe" : `${nombre} pièces jointes`;
}

interface ActionsLigne {
  readonly focus: (thread: MailThread) => void;
  readonly ouvrir: (thread: MailThread) => void;
  readonly etoile: (thread: MailThread) => void;
}

interface LigneProps {
  readonly thread: MailThread;
  readonly destinataires: boolean;
  readonly active: boolean;
  readonly tabulable: boolean;
  readonly selectionActive: boolean;
  readonly coche: boolean;
  readonly gestes: ReturnType<typeof useSelectionMultiple<Id>>["gestes"];
  readonly actions: ActionsLigne;
}

const LigneConversation = memo(function LigneConversation({ thread, destinataires, active, tabulable, selectionActive, coche, gestes, actions }: LigneProps) {
  const { nom, avatar } = nomDe(thread, destinataires);
  const nonLu = thread.unreadCount > 0;
  const date = formatListDate(thread.lastMessageAt);
  return (
    <li data-conversation className="group relative border-b border-line/60">
      <button
        type="button"
        data-ligne
        tabIndex={tabulable ? 0 : -1}
        onFocus={() => actions.focus(thread)}
        aria-current={active ? "true" : undefined}
        aria-pressed={selectionActive ? coche : undefined}
        onClick={() => actions.ouvrir(thread)}
        {...gestes(thread.id)}
        className={cn(
          "flex w-full cursor-pointer gap-3 py-2.5 pr-15 pl-3 text-left",
          CLASSE_LIGNE_SELECTION,
          active ? "bg-surface-selected" : "hover:bg-surface-hover",
          coche && "bg-accent-soft",
        )}
      >
        {selectionActive ? (
          <span
            aria-hidden
            className={cn(
              "mt-0.5 flex size-7 shrink-0 items-center justify-center rounded-full border",
              coche ? "border-accent bg-accent text-accent-ink" : "border-line-strong",
            )}
          >
            {coche && <Icon name="check" size={14} />}
          </span>
        ) : (
          <Avatar name={avatar} size="md" className="mt-0.5" decorative />
        )}
        {/* Read in this order, the words between the parts heard only: the unread state first (the
            dot is seen before the words), the sender once, the counts with their words. */}
        <span className="flex min-w-0 flex-1 flex-col gap-0.5">
          {nonLu && <span className="sr-only">Non lu, </span>}
          <span className="flex items-baseline gap-2">
            <span className={cn("min-w-0 flex-1 truncate text-base", nonLu ? "font-semibold text-ink" : "text-ink")}>{nom}</span>
            {thread.messageCount > 1 && (
              <span className="text-xs text-ink-subtle tabular-nums">
                <span className="sr-only">, </span>
                {thread.messageCount}
                <span className="sr-only"> messages</span>
              </span>
            )}
            <span className={cn("shrink-0 text-xs tabular-nums", nonLu ? "font-medium text-accent" : "text-ink-subtle")}>
              <span className="sr-only">, </span>
              {date}
            </span>
          </span>
          <span className={cn("truncate text-sm", nonLu ? "font-medium text-ink" : "text-ink-muted")}>
            <span className="sr-only">, </span>
            {thread.subject || "(sans objet)"}
          </span>
          <span className="flex items-center gap-1.5">
            <span className="min-w-0 flex-1 truncate text-sm text-ink-subtle">
              {thread.snippet !== "" && <span className="sr-only">, </span>}
              {thread.snippet}
            </span>
            {thread.flags.hasAttachments && (
              <>
                <Icon name="paperclip" size={13} className="shrink-0 text-ink-subtle" />
                <span className="sr-only">, {piecesJointes(thread.attachmentCount)}</span>
              </>
            )}
            {nonLu && <span aria-hidden className="size-2 shrink-0 rounded-full bg-accent" />}
          </span>
        </span>
      </button>
      <IconButton
        label={thread.flags.flagged ? "Retirer des favoris" : "Ajouter aux favoris"}
        icon={<Icon name={thread.flags.flagged ? "starFilled" : "star"} size={15} />}
        size="sm"
        data-etoile
        tabIndex={-1}
        active={undefined}
        // Clear of the list's scroll bar: an overlay one takes the clicks of the 20 px or so by the edge.
        className={cn("absolute top-2 right-7", thread.flags.flagged ? "text-warning-500" : "text-ink-subtle")}
        onClick={() => actions.etoile(thread)}
      />
    </li>
  );
});
