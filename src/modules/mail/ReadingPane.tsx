// The open conversation: its messages oldest first, the last one unfolded; reply, reply to all,
// forward, archive and delete act on the whole conversation.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { Id, MailFolder, MailMessage, MailThread } from "@norvel/types";
import { Button, Icon, IconButton, LoadingState, Tooltip, useToast } from "@norvel/ui";
import { usePublishAiContext } from "../../app/ai-context";
import { useMailMessage, useMailMutations, useMailThread, messageOf } from "../../app/queries";
import { BlocMessage } from "./BlocMessage";
import { construireReponse, construireTransfert, type Prefill } from "./reponse";

export const LONGUEUR_EXTRAIT = 4000;

export const SANS_ARCHIVES = "Aucun dossier d’archives dans cette boîte : rien ne peut être archivé.";

export interface ReadingPaneProps {
  readonly threadId: Id | null;
  /** The row of the list, when known: its subject shows before the conversation has arrived. */
  readonly resume?: MailThread;
  readonly folders: readonly MailFolder[] | undefined;
  /** The user's own addresses, never copied in a reply to all. */
  readonly moi: readonly string[];
  readonly onClose: () => void;
  readonly onCompose: (prefill: Prefill) => void;
  /**
   * Archiving or deleting starts: it answers what to do once done (close, and put the focus where
   * the user goes on), read now, while the conversation is still in the list.
   */
  readonly onRetire?: () => () => void;
  /**
   * The conversation is the screen's whole content (over the list made inert, or alone on a
   * phone): its subject is then the page's main heading.
   */
  readonly seule?: boolean;
}

export function ReadingPane(props: ReadingPaneProps) {
  if (props.threadId === null) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3 bg-canvas text-ink-subtle">
        <Icon name="mailOpen" size={56} />
        <p className="text-base">Sélectionnez une conversation.</p>
      </div>
    );
  }
  // A fresh pane per conversation: folds, remote-image choices and marks never carry over.
  return <Conversation key={props.threadId} {...props} threadId={props.threadId} />;
}

function Conversation({ threadId, resume, folders, moi, onClose, onCompose, onRetire, seule }: ReadingPaneProps & { threadId: Id }) {
  const toast = useToast();
  const thread = useMailThread(threadId);
  const { markRead, move, remove } = useMailMutations();
  const messages = useMemo(() => thread.data ?? [], [thread.data]);
  const dernier = messages[messages.length - 1];
  // The replies quote the body: the last message is unfolded, so this is usually loaded already.
  const dernierComplet = useMailMessage(dernier?.id ?? null, dernier !== undefined);
  const [deplies, setDeplies] = useState<ReadonlySet<Id>>(new Set());
  const [corps, setCorps] = useState<ReadonlyMap<Id, MailMessage>>(new Map());
  const marques = useRef(false);
  // Where the reader starts, fixed at the opening (before the marking as read): the first unread
  // message, else the newest; a long conversation otherwise opens at its oldest message.
  const [depart, setDepart] = useState<Id | null>(null);
  const liste = useRef<HTMLDivElement>(null);

  // Before the first paint: the last message is drawn unfolded at once, not folded for a frame.
  useLayoutEffect(() => {
    if (!dernier) return;
    const premierNonLu = messages.find((m) => !m.flags.seen);
    setDepart((d) => d ?? (premierNonLu ?? dernier).id);
    setDeplies((d) => (d.size === 0 ? new Set([dernier.id, ...(premierNonLu ? [premierNonLu.id] : [])]) : d));
  }, [dernier, messages]);

  const arrive = useRef(false);
  useLayoutEffect(() => {
    if (arrive.current || depart === null || messages.length < 2) return;
    const bloc = [...(liste.current?.querySelectorAll("[data-message-id]") ?? [])].find((el) => el.getAttribute("data-message-id") === depart);
    if (!bloc) return;
    arrive.current = true;
    bloc.scrollIntoView?.({ block: "start" });
  }, [depart, messages]);

  useEffect(() => {
    if (marques.current || !thread.data) return;
    marques.current = true;
    const nonLus = thread.data.filter((m) => !m.flags.seen).map((m) => m.id);
    if (nonLus.length > 0) markRead.mutate({ ids: nonLus, read: true });
  }, [thread.data, markRead]);

  const surCharge = useCallback((m: MailMessage) => {
    setCorps((c) => (c.get(m.id) === m ? c : new Map(c).set(m.id, m)));
  }, []);

  const sujet = resume?.subject || messages[0]?.subject || "";
  const extrait = messages
    .map((m) => `${m.from.name || m.from.email} : ${corps.get(m.id)?.body?.text || m.snippet}`)
    .join("\n\n")
    .slice(0, LONGUEUR_EXTRAIT);
  usePublishAiContext(thread.data ? [{ kind: "thread", id: threadId, label: sujet, excerpt: extrait }] : []);

  const archives = folders?.find((f) => f.kind === "archive");
  // The open conversation is acted on through the messages on screen; before they are known,
  // through its id, which the service turns into its messages.
  const ids = messages.length > 0 ? messages.map((m) => m.id) : [threadId];
  const source = dernierComplet.data ?? (dernierComplet.isError ? dernier : undefined);
  const repondre = (tous: boolean) => source && onCompose(construireReponse(source, { tous, moi }));
  // Said in the notifications' live region too: the conversation leaves the screen without a word.
  const retirer = (fait: string) => {
    const suite = onRetire?.() ?? onClose;
    return () => {
      toast.success(fait, sujet || undefined);
      suite();
    };
  };
  const Titre = seule ? "h1" : "h2";

  return (
    <div className="flex h-full flex-col bg-canvas">
      <header className="flex flex-col gap-2 border-b border-line bg-surface px-4 pt-3 pb-2.5">
        <Titre className="line-clamp-2 text-md font-semibold break-words">{sujet || "(sans objet)"}</Titre>
        <div className="flex flex-wrap items-center gap-1">
          <Button size="sm" variant="secondary" iconLeft={<Icon name="reply" size={14} />} disabled={!source} onClick={() => repondre(false)}>
            Répondre
          </Button>
          <Button size="sm" variant="secondary" iconLeft={<Icon name="replyAll" size={14} />} disabled={!source} onClick={() => repondre(true)}>
            Répondre à tous
          </Button>
          <Button
            size="sm"
            variant="secondary"
            iconLeft={<Icon name="forward" size={14} />}
            disabled={!source}
            onClick={() => source && onCompose(construireTransfert(source))}
          >
            Transférer
          </Button>
          <span className="flex-1" />
          {archives ? (
            <IconButton
              label="Archiver"
              icon={<Icon name="archive" size={16} />}
              tooltip
              loading={move.isPending}
              onClick={() => move.mutate({ ids, folderId: archives.id }, { onSuccess: retirer("Conversation archivée") })}
            />
          ) : (
            // Focusable and described, unlike a disabled button: the user can learn why.
            <Tooltip content={SANS_ARCHIVES} placement="bottom">
              <IconButton
                label="Archiver"
                icon={<Icon name="archive" size={16} />}
                aria-disabled="true"
                className="cursor-not-allowed opacity-50"
                onClick={() => undefined}
              />
            </Tooltip>
          )}
          <IconButton
            label="Supprimer"
            icon={<Icon name="trash" size={16} />}
            tooltip
            loading={remove.isPending}
            onClick={() => remove.mutate(ids, { onSuccess: retirer("Conversation supprimée") })}
          />
        </div>
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto px-4 py-4">
        {thread.isPending ? (
          <LoadingState variant="detail" label="Chargement de la conversation…" />
        ) : thread.isError ? (
          <p role="alert" className="text-sm text-danger-600">
            {messageOf(thread.error)}
          </p>
        ) : (
          <div ref={liste} className="isolate mx-auto flex max-w-3xl flex-col gap-3">
            {messages.map((m) => (
              <BlocMessage
                key={m.id}
                message={m}
                deplie={deplies.has(m.id)}
                onBascule={() =>
                  setDeplies((d) => {
                    const next = new Set(d);
                    if (!next.delete(m.id)) next.add(m.id);
                    return next;
                  })
                }
                onCharge={surCharge}
              />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
