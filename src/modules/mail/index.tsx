// The mail module: folders, conversations and reading side by side, plus the compose window.
// It reaches mail only through the query hooks, on the selected mailbox's service.
import { startTransition, useEffect, useMemo, useRef, useState } from "react";
import type { Id, MailFolder, MailThread } from "@norvel/types";
import { focusAfterAction, focusLost, Icon, SplitView, useEcranEtroit, useMediaQuery } from "@norvel/ui";
import { useCurrentIdentity } from "../../app/current-user";
import { useIntention } from "../../app/intentions";
import { useMailAccounts } from "../../app/mail-accounts";
import { sousGarde, useNavigation } from "../../app/navigation";
import { useMailFolders, usePrefetchMailThread } from "../../app/queries";
import { Composer, type DemandeRedaction } from "./Composer";
import { FolderPane } from "./FolderPane";
import { ReadingPane } from "./ReadingPane";
import { ThreadList, type Filtre } from "./ThreadList";

export const CLE_VOLETS = "norvel.mail";
/** Below this window width three panes leave the reading one too narrow to read in. */
const SANS_PLACE_POUR_TROIS = "(max-width: 1279px)";

export function MailModule() {
  const cible = useNavigation((s) => s.current);
  const { selected } = useMailAccounts();
  const identite = useCurrentIdentity();
  const etroit = useEcranEtroit();
  // Between the phone layout and a wide window, the conversation opens over the list.
  const parDessus = useMediaQuery(SANS_PLACE_POUR_TROIS) && !etroit;
  const folders = useMailFolders();
  const prefetchThread = usePrefetchMailThread();

  const [folderId, setFolderId] = useState<Id | null>(null);
  const [search, setSearch] = useState("");
  const [filtre, setFiltre] = useState<Filtre>("all");
  const [activeId, setActiveId] = useState<Id | null>(() => (cible.module === "mail" ? (cible.entityId ?? null) : null));
  const [resume, setResume] = useState<MailThread | undefined>(undefined);
  const [dossiersOuverts, setDossiersOuverts] = useState(false);
  // The key remounts the window at each request, so that nothing typed before leaks in.
  const [redaction, setRedaction] = useState<{ demande: DemandeRedaction; cle: number } | null>(null);
  // A message being written is not replaced without the composer's question.
  // Counted apart from the state: a window closed and another opened in the same gesture must not
  // share a key, or the old one would stay with its text.
  const ouvertures = useRef(0);
  const rediger = (demande: DemandeRedaction) =>
    sousGarde(() => {
      ouvertures.current += 1;
      setRedaction({ demande, cle: ouvertures.current });
    });

  useIntention("mail.compose", (intention) => rediger(intention.to ? { to: intention.to } : {}));
  const destinataire = cible.module === "mail" ? cible.params?.to : undefined;
  useEffect(() => {
    if (destinataire) rediger({ to: destinataire });
  }, [destinataire]);

  // Another mailbox: its folders and conversations are not this one's.
  const [boiteVue, setBoiteVue] = useState(selected);
  if (boiteVue !== selected) {
    setBoiteVue(selected);
    setFolderId(null);
    setActiveId(null);
    setResume(undefined);
  }

  const liste = folders.data;
  const courant: MailFolder | undefined = liste?.find((f) => f.id === folderId) ?? liste?.find((f) => f.kind === "inbox");
  const moi = useMemo(() => [identite.email, selected].filter((a) => a !== ""), [identite.email, selected]);

  const choisirDossier = (folder: MailFolder) => {
    setFolderId(folder.id);
    setActiveId(null);
    setResume(undefined);
    setDossiersOuverts(false);
  };
  const fermer = () => {
    setActiveId(null);
    setResume(undefined);
  };

  // After "Archiver" or "Supprimer" the button is gone: the focus goes to the conversation that
  // followed the one removed (else the one before), else to the list, as the user goes on.
  const conversations = useRef<HTMLDivElement>(null);
  const focusApres = useRef<HTMLElement | null>(null);
  const [retraits, setRetraits] = useState(0);
  const retirer = () => {
    const lignes = Array.from(conversations.current?.querySelectorAll<HTMLElement>("[data-ligne]") ?? []);
    const ici = lignes.findIndex((ligne) => ligne.getAttribute("aria-current") === "true");
    const voisine = ici >= 0 ? (lignes[ici + 1] ?? lignes[ici - 1]) : undefined;
    return () => {
      focusApres.current = voisine ?? null;
      setRetraits((n) => n + 1);
      fermer();
    };
  };
  // Once the conversation is closed and the list usable again (no longer inert under it).
  useEffect(() => {
    if (retraits === 0) return;
    const voisine = focusApres.current;
    focusApres.current = null;
    if (!focusLost()) return;
    const cible = voisine?.isConnected ? voisine : conversations.current?.querySelector<HTMLElement>("[data-ligne][tabindex='0']");
    const suite = cible ?? conversations.current?.querySelector<HTMLElement>("h1");
    if (suite) focusAfterAction(suite);
  }, [retraits]);

  const volet = dossiersOuverts ? 0 : activeId !== null ? 2 : 1;
  const lecture = (
    <ReadingPane
      threadId={activeId}
      resume={resume?.id === activeId ? resume : undefined}
      folders={liste}
      moi={moi}
      onClose={fermer}
      onCompose={rediger}
      onRetire={retirer}
      seule={(parDessus || etroit) && activeId !== null}
    />
  );

  return (
    <div className="flex h-full min-h-0 flex-col">
      <SplitView
        storageKey={CLE_VOLETS}
        voletEtroit={volet}
        onRetourEtroit={volet === 0 ? () => setDossiersOuverts(false) : volet === 2 ? fermer : undefined}
        titreEtroit={volet === 2 ? (courant?.name ?? "Messages") : "Conversations"}
        panes={[
          {
            id: "folders",
            label: "Dossiers",
            initialWidth: 200,
            minWidth: 160,
            maxWidth: 300,
            content: (
              <FolderPane
                folders={liste}
                loading={folders.isPending}
                error={folders.error}
                onRetry={() => void folders.refetch()}
                currentId={courant?.id ?? null}
                onSelect={choisirDossier}
              />
            ),
          },
          {
            id: "list",
            label: "Conversations",
            initialWidth: 380,
            minWidth: 300,
            maxWidth: 560,
            content: (
              <div className="relative h-full">
                {/* Under an open conversation the list is out of reach, for the keyboard too. */}
                <div ref={conversations} className="h-full" inert={parDessus && activeId !== null}>
                  <ThreadList
                    // Remounted per mailbox: the list kept on screen while another loads is never
                    // the other mailbox's, whose rows would open nothing here.
                    key={selected}
                    folderId={courant?.id}
                    folderName={courant?.name ?? "Messages"}
                    destinataires={courant?.kind === "sent" || courant?.kind === "drafts"}
                    search={search}
                    onSearch={setSearch}
                    filtre={filtre}
                    onFiltre={setFiltre}
                    activeId={activeId}
                    onOpen={(thread) => {
                      prefetchThread(thread.id);
                      // Drawn right after: the conversation's and its body's requests leave first,
                      // instead of waiting for the whole reader to be rendered.
                      startTransition(() => {
                        setActiveId(thread.id);
                        setResume(thread);
                      });
                    }}
                    onClosed={fermer}
                    onCompose={() => rediger({})}
                    etroit={etroit}
                    onOpenFolders={() => setDossiersOuverts(true)}
                  />
                </div>
                {parDessus && activeId !== null && (
                  <div className="absolute inset-0 z-10 flex flex-col bg-surface shadow-lg">
                    <button
                      type="button"
                      onClick={fermer}
                      className="flex h-10 shrink-0 cursor-pointer items-center gap-1.5 border-b border-line px-2 text-left text-sm font-medium text-ink hover:bg-surface-hover"
                    >
                      <Icon name="chevronLeft" size={16} />
                      <span className="truncate">{courant?.name ?? "Conversations"}</span>
                    </button>
                    <div className="min-h-0 flex-1">{lecture}</div>
                  </div>
                )}
              </div>
            ),
          },
          ...(parDessus ? [] : [{ id: "reading", label: "Lecture", content: lecture }]),
        ]}
      />
      {redaction && <Composer key={redaction.cle} demande={redaction.demande} onClose={() => setRedaction(null)} />}
    </div>
  );
}
