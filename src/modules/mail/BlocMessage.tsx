// One message of an open conversation: its header folds and unfolds it; unfolded, the whole
// message is loaded with its body and attachments.
import { useEffect, useMemo, useState } from "react";
import type { Id, MailAttachment, MailMessage } from "@norvel/types";
import { formatBytes } from "@norvel/core";
import { Avatar, ErrorState, Icon, LoadingState, cn } from "@norvel/ui";
import { useMailAccounts } from "../../app/mail-accounts";
import { messageOf, useMailMessage } from "../../app/queries";
import { formatDateTime } from "../../lib/format";
import { CorpsHtml } from "./CorpsHtml";
import { CorpsTexte } from "./CorpsTexte";
import { balisageTropLourd } from "./sanitize";
import { nomDePiece } from "./textes";

type EtatPiece = { readonly etat: "pret" | "enCours" | "enregistre" } | { readonly etat: "echec"; readonly texte: string };

function PieceJointe({ messageId, piece }: { messageId: Id; piece: MailAttachment }) {
  const { service } = useMailAccounts();
  const [etat, setEtat] = useState<EtatPiece>({ etat: "pret" });
  const { nom, action } = nomDePiece(piece);
  const enregistrer = async () => {
    setEtat({ etat: "enCours" });
    const result = await service.saveAttachment(messageId, piece.id);
    if (result.ok) setEtat({ etat: result.value === null ? "pret" : "enregistre" });
    // A closed save dialog is no failure: the button is simply ready again.
    else setEtat({ etat: "echec", texte: result.error.userMessage || result.error.message });
  };
  return (
    <li className="flex flex-col gap-1">
      <button
        type="button"
        title={action}
        disabled={etat.etat === "enCours"}
        onClick={() => void enregistrer()}
        className={cn(
          "flex max-w-72 cursor-pointer items-center gap-2 rounded-md border bg-surface-raised px-2.5 py-1.5 text-left text-sm shadow-xs hover:bg-surface-hover",
          etat.etat === "enregistre" ? "border-success-500" : "border-line",
        )}
      >
        <Icon
          name={etat.etat === "enregistre" ? "check" : "paperclip"}
          size={14}
          className={cn("shrink-0", etat.etat === "enregistre" ? "text-success-600" : "text-ink-subtle")}
        />
        {etat.etat === "enCours" ? (
          <span className="text-ink-muted">Enregistrement…</span>
        ) : (
          <>
            <span className="min-w-0 flex-1 truncate font-medium">{nom}</span>
            <span className="shrink-0 text-xs text-ink-subtle tabular-nums">{formatBytes(piece.size)}</span>
          </>
        )}
      </button>
      {etat.etat === "echec" && (
        <p role="alert" className="max-w-72 text-xs text-danger-600">
          {etat.texte}
        </p>
      )}
    </li>
  );
}

// The native side writes each cid: picture it can into the HTML as a data: address of the same
// type and decoded size; those are the ones already in front of the user.
const IMAGE_DESSINEE = /data:([a-z0-9.+-]+\/[a-z0-9.+-]+);base64,([a-z0-9+/=\s]*)/gi;

function tailleDecodee(base64: string): number {
  const net = base64.replace(/\s+/g, "");
  const remplissage = net.endsWith("==") ? 2 : net.endsWith("=") ? 1 : 0;
  return Math.floor(net.length / 4) * 3 - remplissage;
}

/** The attachments to offer: the pictures already drawn inside the body are not listed again;
 *  an inline picture the body does not show stays offered, so nothing of the message is out of reach. */
export function piecesAOffrir(message: MailMessage): MailAttachment[] {
  const html = message.body?.html ?? "";
  // A body too heavy to draw is shown as text: none of its pictures is on screen.
  if (balisageTropLourd(html)) return [...message.attachments];
  const dessinees = new Map<string, number>();
  for (const m of html.matchAll(IMAGE_DESSINEE)) {
    const cle = `${m[1]!.toLowerCase()} ${tailleDecodee(m[2]!)}`;
    dessinees.set(cle, (dessinees.get(cle) ?? 0) + 1);
  }
  return message.attachments.filter((a) => {
    if (!a.inline || !a.contentId || !a.mimeType.toLowerCase().startsWith("image/")) return true;
    const cle = `${a.mimeType.toLowerCase()} ${a.size}`;
    const reste = dessinees.get(cle) ?? 0;
    if (reste === 0) return true;
    dessinees.set(cle, reste - 1);
    return false;
  });
}

function Corps({ message }: { message: MailMessage }) {
  const html = message.body?.html;
  if (html !== undefined && html.trim() !== "") {
    const imagesJointes = message.attachments.some((a) => (a.inline || a.contentId !== undefined) && a.mimeType.toLowerCase().startsWith("image/"));
    return <CorpsHtml html={html} texte={message.body?.text} imagesJointes={imagesJointes} />;
  }
  return <CorpsTexte texte={message.body?.text || message.snippet} />;
}

export interface BlocMessageProps {
  readonly message: MailMessage;
  readonly deplie: boolean;
  readonly onBascule: () => void;
  /** The whole message once it has arrived, for the assistant's excerpt. */
  readonly onCharge?: (message: MailMessage) => void;
}

function nomOuAdresse(a: { email: string; name?: string }): string {
  return a.name || a.email;
}

export function BlocMessage({ message, deplie, onBascule, onCharge }: BlocMessageProps) {
  const complet = useMailMessage(message.id, deplie);
  const charge = complet.data;
  const pieces = useMemo(() => (charge ? piecesAOffrir(charge) : []), [charge]);
  useEffect(() => {
    if (charge) onCharge?.(charge);
  }, [charge, onCharge]);
  const expediteur = nomOuAdresse(message.from) || "?";
  const destinataires = [...message.to, ...message.cc].map(nomOuAdresse).join(", ");

  return (
    <article data-message-id={message.id} className={cn("rounded-lg border border-line bg-surface-raised", deplie ? "shadow-xs-bands" : "")}>
      {deplie && <span aria-hidden="true" className="shadow-xs-sides" />}
      <button
        type="button"
        aria-expanded={deplie}
        onClick={onBascule}
        className="flex w-full cursor-pointer items-start gap-3 rounded-lg px-4 py-3 text-left hover:bg-surface-hover/60"
      >
        <Avatar name={expediteur} size="md" decorative />
        <span className="flex min-w-0 flex-1 flex-col gap-0.5">
          <span className="flex items-baseline gap-2">
            <span className="min-w-0 flex-1 truncate font-semibold text-ink">{expediteur}</span>
            <span className="shrink-0 text-xs text-ink-subtle">{formatDateTime(message.date)}</span>
          </span>
          <span className="truncate text-sm text-ink-muted">{deplie ? `à ${destinataires}` : message.snippet}</span>
        </span>
      </button>
      {deplie && (
        <div className="border-t border-line px-4 py-3">
          {complet.isPending ? (
            // Still for a moment: a body usually comes within a few frames, and a pulsing
            // placeholder repainted every frame until then held the window while it came.
            <LoadingState variant="detail" rows={6} label="Chargement du message…" className="[&_*]:[animation-delay:400ms]" />
          ) : complet.isError ? (
            <ErrorState compact title="Ce message n’a pas pu être chargé" message={messageOf(complet.error)} onRetry={() => void complet.refetch()} />
          ) : (
            <div className="flex flex-col gap-4">
              <Corps message={charge ?? message} />
              {pieces.length > 0 && charge && (
                <ul aria-label="Pièces jointes" className="flex flex-wrap gap-2">
                  {pieces.map((piece) => (
                    <PieceJointe key={piece.id} messageId={charge.id} piece={piece} />
                  ))}
                </ul>
              )}
            </div>
          )}
        </div>
      )}
    </article>
  );
}
