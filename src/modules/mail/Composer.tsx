// The compose window. Attached files stay on disk: only the paths the user chose in the system's
// picker are held, and the native side reads them at sending.
import { useLayoutEffect, useRef, useState } from "react";
import type { Id, MailDraft, OutgoingAttachment } from "@norvel/types";
import { formatBytes } from "@norvel/core";
import { Button, Dialog, Icon, IconButton, Input, Textarea, useToast } from "@norvel/ui";
import { useGardeSaisie, type QuestionAbandon } from "../../app/garde-saisie";
import { usePlatform } from "../../app/platform";
import { messageOf, useMailMutations } from "../../app/queries";
import { statFilePaths } from "../../platform/file-drop";
import { adressesDe } from "./textes";

export interface DemandeRedaction {
  readonly to?: string;
  readonly cc?: string;
  readonly subject?: string;
  readonly body?: string;
  readonly inReplyToId?: Id;
  readonly forwardOfId?: Id;
}

// The attachments are here already: the hint names only what is still to come.
const QUESTION: QuestionAbandon = {
  titre: "Abandonner ce message ?",
  message: "Le texte et les pièces jointes de ce message seront perdus.",
  continuer: "Continuer la rédaction",
};

export const INDICATION_EDITEUR = "L’éditeur enrichi — mise en forme du texte — arrivera ensuite.";

interface Champs {
  readonly to: string;
  readonly cc: string;
  readonly subject: string;
  readonly body: string;
}

export function brouillonDe(champs: Champs, fichiers: readonly OutgoingAttachment[], demande: DemandeRedaction): MailDraft {
  return {
    ...(demande.inReplyToId !== undefined ? { inReplyToId: demande.inReplyToId } : {}),
    ...(demande.forwardOfId !== undefined ? { forwardOfId: demande.forwardOfId } : {}),
    to: adressesDe(champs.to),
    cc: adressesDe(champs.cc),
    bcc: [],
    subject: champs.subject.trim(),
    bodyText: champs.body,
    bodyHtml: "",
    attachmentIds: [],
    attachments: [...fichiers],
  };
}

export function Composer({ demande, onClose }: { demande: DemandeRedaction; onClose: () => void }) {
  const platform = usePlatform();
  const toast = useToast();
  const { send, saveDraft } = useMailMutations();
  const [champs, setChamps] = useState<Champs>({
    to: demande.to ?? "",
    cc: demande.cc ?? "",
    subject: demande.subject ?? "",
    body: demande.body ?? "",
  });
  const [fichiers, setFichiers] = useState<readonly OutgoingAttachment[]>([]);
  const [erreur, setErreur] = useState<string | null>(null);
  const champA = useRef<HTMLInputElement>(null);
  const corps = useRef<HTMLTextAreaElement>(null);
  const change = (key: keyof Champs) => (value: string) => setChamps((c) => ({ ...c, [key]: value }));

  const joindre = async () => {
    if (!platform.dialogs.available) return;
    try {
      const chemins = await platform.dialogs.openFiles({ multiple: true });
      if (chemins.length === 0) return;
      const decrits = await statFilePaths(chemins);
      setFichiers((deja) => {
        const tous = [...deja];
        for (const f of decrits) if (!tous.some((d) => d.path === f.path)) tous.push(f);
        return tous;
      });
    } catch (reason) {
      setErreur(messageOf(reason));
    }
  };

  const envoyer = () => {
    setErreur(null);
    send.mutate(brouillonDe(champs, fichiers, demande), {
      onSuccess: () => {
        toast.success("Message envoyé", champs.to.trim());
        onClose();
      },
      onError: (e) => setErreur(messageOf(e)),
    });
  };

  const enregistrer = () => {
    setErreur(null);
    saveDraft.mutate(brouillonDe(champs, fichiers, demande), {
      onSuccess: () => {
        toast.success("Brouillon enregistré");
        onClose();
      },
      onError: (e) => setErreur(messageOf(e)),
    });
  };

  // Drafts cannot be kept on the server yet, so closing is the last chance for what the user
  // added: only a window still as it opened closes without a question. Leaving the screen or
  // opening another message would unmount the window with its text: they wait for the same one.
  const modifie =
    fichiers.length > 0 ||
    champs.to !== (demande.to ?? "") ||
    champs.cc !== (demande.cc ?? "") ||
    champs.subject !== (demande.subject ?? "") ||
    champs.body !== (demande.body ?? "");
  const garde = useGardeSaisie(modifie, onClose, QUESTION);
  const fermer = garde.fermer;

  // A reply starts above the quotation; a new message in "À".
  const focus = demande.to ? corps : champA;
  const reponse = demande.inReplyToId !== undefined;
  // Once, at opening: a later return to the field keeps the caret where the user left it.
  useLayoutEffect(() => {
    if (reponse) corps.current?.setSelectionRange(0, 0);
  }, [reponse]);

  return (
    <>
      <Dialog
        open
        onClose={fermer}
        title="Nouveau message"
        size="lg"
        closeOnOverlayClick={false}
        initialFocusRef={focus}
        footer={
          <div className="flex w-full items-center gap-2">
            <Button variant="ghost" iconLeft={<Icon name="paperclip" size={15} />} onClick={() => void joindre()}>
              Joindre un fichier
            </Button>
            <span className="flex-1" />
            <Button variant="secondary" onClick={fermer}>
              Annuler
            </Button>
            <Button variant="secondary" loading={saveDraft.isPending} onClick={enregistrer}>
              Enregistrer le brouillon
            </Button>
            <Button
              iconLeft={<Icon name="send" size={15} />}
              disabled={champs.to.trim() === ""}
              loading={send.isPending}
              onClick={envoyer}
            >
              Envoyer
            </Button>
          </div>
        }
      >
        <div className="flex flex-col gap-2">
          <LigneChamp libelle="À">
            <Input ref={champA} aria-label="Destinataire" value={champs.to} onChange={(e) => change("to")(e.target.value)} spellCheck={false} />
          </LigneChamp>
          <LigneChamp libelle="Copie">
            <Input aria-label="Copie" value={champs.cc} onChange={(e) => change("cc")(e.target.value)} spellCheck={false} />
          </LigneChamp>
          <LigneChamp libelle="Objet">
            <Input aria-label="Objet" value={champs.subject} onChange={(e) => change("subject")(e.target.value)} />
          </LigneChamp>
          <Textarea
            ref={corps}
            rows={12}
            aria-label="Corps du message"
            placeholder="Votre message…"
            value={champs.body}
            onChange={(e) => change("body")(e.target.value)}
          />
          {fichiers.length > 0 && (
            <ul aria-label="Fichiers joints" className="flex flex-col gap-1">
              {fichiers.map((f) => (
                <li key={f.path} className="flex items-center gap-2 rounded-md border border-line bg-surface px-2.5 py-1 text-sm">
                  <Icon name="paperclip" size={14} className="shrink-0 text-ink-subtle" />
                  <span className="min-w-0 flex-1 truncate font-medium">{f.name}</span>
                  <span className="shrink-0 text-xs text-ink-subtle tabular-nums">{formatBytes(f.size)}</span>
                  <IconButton
                    label={`Ouvrir ${f.name}`}
                    icon={<Icon name="externalLink" size={13} />}
                    size="sm"
                    onClick={() => void platform.shell.openPath(f.path).catch((e: unknown) => setErreur(messageOf(e)))}
                  />
                  <IconButton
                    label={`Retirer ${f.name}`}
                    icon={<Icon name="x" size={13} />}
                    size="sm"
                    onClick={() => setFichiers((all) => all.filter((x) => x.path !== f.path))}
                  />
                </li>
              ))}
            </ul>
          )}
          {erreur !== null && (
            <p role="alert" className="text-sm text-danger-600">
              {erreur}
            </p>
          )}
          <p className="text-xs text-ink-subtle">{INDICATION_EDITEUR}</p>
        </div>
      </Dialog>
      {garde.question}
    </>
  );
}

function LigneChamp({ libelle, children }: { libelle: string; children: React.ReactNode }) {
  return (
    <div className="flex items-center gap-3">
      <span aria-hidden className="w-12 shrink-0 text-sm text-ink-muted">
        {libelle}
      </span>
      <div className="min-w-0 flex-1">{children}</div>
    </div>
  );
}
