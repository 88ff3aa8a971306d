// The mailboxes of this computer, at the top of the folder pane: select one, add one, remove an
// added one. The password goes to the system's store through the provider, never to a file.
import { useRef, useState } from "react";
import { Button, Dialog, Field, Icon, IconButton, Input, cn, useToast } from "@norvel/ui";
import { useGardeSaisie } from "../../app/garde-saisie";
import { useMailAccounts } from "../../app/mail-accounts";
import { useLibelleTrousseau } from "./trousseau";

function texteDuRefus(reason: unknown): string {
  if (typeof reason === "string" && reason.trim() !== "") return reason;
  if (reason instanceof Error && reason.message !== "") return reason.message;
  return "La boîte n’a pas pu être ajoutée.";
}

function AjoutBoite({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { add } = useMailAccounts();
  const toast = useToast();
  const trousseau = useLibelleTrousseau();
  const [adresse, setAdresse] = useState("");
  const [motDePasse, setMotDePasse] = useState("");
  const [erreur, setErreur] = useState<string | null>(null);
  const [enCours, setEnCours] = useState(false);
  const champAdresse = useRef<HTMLInputElement>(null);

  const garde = useGardeSaisie(
    open && (adresse.trim() !== "" || motDePasse !== ""),
    () => {
      setErreur(null);
      setAdresse("");
      setMotDePasse("");
      onClose();
    },
    { titre: "Abandonner cette boîte ?", message: "L’adresse et le mot de passe saisis seront perdus : la boîte n’a pas été ajoutée." },
  );
  const fermer = garde.fermer;

  const ajouter = async (event?: { preventDefault(): void }) => {
    event?.preventDefault();
    if (enCours) return;
    const nom = adresse.trim();
    if (nom === "" || motDePasse === "") {
      setErreur("Indiquez l’adresse et son mot de passe.");
      return;
    }
    setEnCours(true);
    setErreur(null);
    try {
      await add(nom, motDePasse);
      toast.success("Boîte ajoutée", nom);
      setAdresse("");
      setMotDePasse("");
      onClose();
    } catch (reason) {
      setErreur(texteDuRefus(reason));
    } finally {
      setEnCours(false);
    }
  };

  return (
    <>
      <Dialog
        open={open}
        onClose={fermer}
        title="Ajouter une boîte de messagerie"
        description="Une adresse hébergée sur votre serveur NorvelMail."
        size="sm"
        closeOnOverlayClick={false}
        initialFocusRef={champAdresse}
        actions={[
          <Button key="annuler" variant="secondary" onClick={fermer}>
            Annuler
          </Button>,
          <Button key="ajouter" loading={enCours} onClick={() => void ajouter()}>
            Ajouter
          </Button>,
        ]}
      >
        <form className="flex flex-col gap-4" onSubmit={(e) => void ajouter(e)} noValidate>
          <Field label="Adresse">
            {(control) => (
              <Input
                {...control}
                ref={champAdresse}
                type="email"
                autoComplete="off"
                spellCheck={false}
                value={adresse}
                onChange={(e) => setAdresse(e.target.value)}
              />
            )}
          </Field>
          <Field label="Mot de passe" description={trousseau.phraseRangement}>
            {(control) => (
              <Input
                {...control}
                type="password"
                autoComplete="off"
                value={motDePasse}
                onChange={(e) => setMotDePasse(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") void ajouter(e);
                }}
              />
            )}
          </Field>
          {erreur !== null && (
            <p role="alert" className="text-sm text-danger-600">
              {erreur}
            </p>
          )}
        </form>
      </Dialog>
      {garde.question}
    </>
  );
}

export function ComptesMessagerie() {
  const { accounts, selected, select, remove, available } = useMailAccounts();
  const toast = useToast();
  const [ajout, setAjout] = useState(false);
  if (!available || accounts.length === 0) return null;

  const retirer = async (nom: string) => {
    try {
      await remove(nom);
      toast.success("Boîte retirée", nom);
    } catch (reason) {
      toast.error("Impossible de retirer cette boîte", texteDuRefus(reason));
    }
  };

  return (
    <section aria-labelledby="mail-boites" className="border-b border-line px-2 pt-2 pb-2">
      <div className="flex items-center justify-between px-2 pb-1">
        <h2 id="mail-boites" className="text-xs font-semibold tracking-wide text-ink-subtle uppercase">
          Boîtes
        </h2>
        <IconButton label="Ajouter une boîte" icon={<Icon name="plus" size={14} />} size="sm" tooltip onClick={() => setAjout(true)} />
      </div>
      <ul className="flex flex-col gap-px">
        {accounts.map((nom, i) => (
          <li key={nom} className="group relative">
            <button
              type="button"
              aria-current={nom === selected ? "true" : undefined}
              onClick={() => select(nom)}
              className={cn(
                "flex h-8 w-full cursor-pointer items-center gap-2 rounded-md px-2 pr-8 text-left text-base",
                nom === selected ? "bg-surface-selected font-medium text-ink" : "text-ink-muted hover:bg-surface-hover hover:text-ink",
              )}
            >
              <Icon name="mail" size={15} className="shrink-0" />
              <span className="truncate">{nom}</span>
            </button>
            {i > 0 && (
              <IconButton
                label={`Retirer ${nom}`}
                icon={<Icon name="x" size={13} />}
                size="sm"
                className="absolute top-1 right-1 opacity-0 group-focus-within:opacity-100 group-hover:opacity-100"
                onClick={() => void retirer(nom)}
              />
            )}
          </li>
        ))}
      </ul>
      <AjoutBoite open={ajout} onClose={() => setAjout(false)} />
    </section>
  );
}
