// The share dialog of one node: a link (optional password and expiry day) or an account.
import { useEffect, useRef, useState } from "react";
import { aujourdhui } from "@norvel/core";
import type { CloudNode, Id, Share, SharePermission } from "@norvel/types";
import { Badge, Button, Dialog, Field, IconLink, IconMail, IconUser, IconUsers, Input, RadioGroup, SegmentedControl, Skeleton, useToast } from "@norvel/ui";
import { useGardeSaisie } from "../../app/garde-saisie";
import { messageOf, messageWithReasonOf, serverReasonOf, useShareMutations, useShares } from "../../app/queries";
import { formatFullDate } from "../../lib/format";

const DROITS: Record<SharePermission, string> = { view: "Lecture seule", edit: "Modification", upload: "Dépôt de fichiers" };
const GENRES: Record<Share["kind"], string> = {
  user: "Compte",
  group: "Groupe",
  link: "Lien public",
  email: "Par courriel",
  federated: "Compte fédéré",
};
const DATE_PASSEE = "La date d’expiration doit être postérieure à aujourd’hui.";

/** A day here as "AAAA-MM-JJ", `offset` days from today. */
function jour(offset: number): string {
  const date = new Date();
  date.setDate(date.getDate() + offset);
  return aujourdhui(date);
}

function IconePartage({ kind }: { kind: Share["kind"] }) {
  if (kind === "link") return <IconLink size={14} aria-hidden />;
  if (kind === "email") return <IconMail size={14} aria-hidden />;
  if (kind === "group") return <IconUsers size={14} aria-hidden />;
  return <IconUser size={14} aria-hidden />;
}

/** What a share's line names: the link itself, or its recipient. */
function destinataire(share: Share): string {
  if (share.kind === "link") return share.url ?? GENRES.link;
  return share.recipient ?? share.targetUserId ?? GENRES[share.kind];
}

export interface PartageProps {
  readonly noeud: CloudNode | null;
  readonly onClose: () => void;
}

export function Partage({ noeud, onClose }: PartageProps) {
  if (!noeud) return null;
  return <DialoguePartage noeud={noeud} onClose={onClose} />;
}

function DialoguePartage({ noeud, onClose }: { noeud: CloudNode; onClose: () => void }) {
  const toast = useToast();
  const shares = useShares(noeud.id);
  const { create, revoke } = useShareMutations(noeud.id);
  const [kind, setKind] = useState<"link" | "user">("link");
  const [permission, setPermission] = useState<SharePermission>("view");
  const [account, setAccount] = useState("");
  const [password, setPassword] = useState("");
  const [expiry, setExpiry] = useState("");
  const [error, setError] = useState<{ message: string; reason?: string } | null>(null);
  const refuse = (message: string) => setError({ message });
  // A share typed and not yet made.
  const garde = useGardeSaisie(account.trim() !== "" || password !== "" || expiry !== "", onClose, {
    titre: "Abandonner ce partage ?",
    message: "Le compte, le mot de passe ou la date saisis seront perdus : le partage n’a pas été créé.",
  });
  // The share just made: its line takes the focus once listed (the button was disabled meanwhile,
  // and the focus would be left on the page's body).
  const [cree, setCree] = useState<Id | null>(null);
  const lignes = useRef<HTMLUListElement>(null);
  useEffect(() => {
    if (cree === null) return;
    const ligne = Array.from(lignes.current?.children ?? []).find((li): li is HTMLElement => li instanceof HTMLElement && li.dataset.partage === cree);
    if (!ligne) return;
    setCree(null);
    ligne.focus();
  }, [cree, shares.data]);

  const droits = (Object.keys(DROITS) as SharePermission[]).filter((p) => p !== "upload" || noeud.kind === "folder");

  const submit = async () => {
    setError(null);
    if (kind === "user" && account.trim() === "") return refuse("Indiquez le compte avec qui partager.");
    // The server takes a link expiring today as already expired.
    if (kind === "link" && expiry !== "" && expiry <= jour(0)) return refuse(DATE_PASSEE);
    try {
      const share = await create.mutateAsync({
        nodeId: noeud.id,
        kind,
        permission,
        ...(kind === "link" && password.trim() !== "" ? { password: password.trim() } : {}),
        // The day as chosen: an instant would land on another day in some zones.
        ...(kind === "link" && expiry !== "" ? { expiresAt: expiry } : {}),
        ...(kind === "user" ? { targetUserId: account.trim() } : {}),
      });
      setAccount("");
      setPassword("");
      setExpiry("");
      setCree(share.id);
      if (share.url) {
        try {
          await navigator.clipboard.writeText(share.url);
          toast.success("Lien copié", "Il est dans le presse-papiers.");
        } catch {
          toast.info("Lien créé", share.url);
        }
      } else toast.success("Partage créé");
    } catch (reason) {
      const said = serverReasonOf(reason);
      setError(said === undefined ? { message: messageOf(reason) } : { message: messageOf(reason), reason: said });
    }
  };

  const retirer = async (share: Share) => {
    try {
      await revoke.mutateAsync(share.id);
    } catch (reason) {
      toast.error("Impossible de retirer ce partage", messageWithReasonOf(reason));
    }
  };

  return (
    <>
      <Dialog
        open
        onClose={garde.fermer}
        title={`Partager « ${noeud.name} »`}
        size="md"
        dismissible={false}
        closeOnOverlayClick={false}
        actions={[
          <Button key="fermer" variant="secondary" onClick={garde.fermer}>
            Fermer
          </Button>,
        ]}
      >
        <div className="flex flex-col gap-4">
          <SegmentedControl
            label="Partager par"
            value={kind}
            onValueChange={(value) => setKind(value === "user" ? "user" : "link")}
            options={[
              { value: "link", label: "Lien" },
              { value: "user", label: "Compte NorvelCloud" },
            ]}
          />
          <RadioGroup
            label="Droits"
            value={permission}
            onValueChange={(value) => setPermission(value as SharePermission)}
            options={droits.map((value) => ({ value, label: DROITS[value] }))}
            orientation="horizontal"
          />
          {kind === "user" ? (
            <Field label="Compte" description="Son adresse, son nom ou son identifiant sur votre espace">
              {(control) => <Input {...control} value={account} placeholder="prenom.nom@exemple.fr" onChange={(e) => setAccount(e.target.value)} />}
            </Field>
          ) : (
            <>
              <Field label="Mot de passe" description="Facultatif">
                {(control) => <Input {...control} type="password" autoComplete="new-password" value={password} onChange={(e) => setPassword(e.target.value)} />}
              </Field>
              <Field label="Expire le" description="Facultatif">
                {(control) => <Input {...control} type="date" min={jour(1)} value={expiry} onChange={(e) => setExpiry(e.target.value)} />}
              </Field>
            </>
          )}
          <div>
            <Button loading={create.isPending} onClick={() => void submit()}>
              {kind === "link" ? "Créer le lien" : "Partager"}
            </Button>
            {error && (
              <p role="alert" className="mt-2 text-sm text-danger-600">
                {error.message}
                {/* The server's own reason, in the user's language: it says what to change. */}
                {error.reason !== undefined && <span className="block text-ink-muted">{error.reason}</span>}
              </p>
            )}
          </div>
          <section aria-label="Partages en cours">
            <h3 className="mb-2 text-sm font-semibold">Partages en cours</h3>
            {shares.isPending ? (
              <Skeleton lines={2} />
            ) : (shares.data ?? []).length === 0 ? (
              <p className="text-sm text-ink-muted">Cet élément n’est partagé avec personne.</p>
            ) : (
              <ul ref={lignes} className="flex flex-col gap-2">
                {(shares.data ?? []).map((share) => (
                  <li key={share.id} data-partage={share.id} tabIndex={-1} className="flex items-center gap-2 rounded-md text-sm focus-visible:outline-2 focus-visible:outline-accent">
                    <IconePartage kind={share.kind} />
                    {/* The rights and the expiry on their own line, never cut off; an expiry is a day. */}
                    <span className="flex min-w-0 flex-1 flex-col">
                      <span className="truncate">{destinataire(share)}</span>
                      <span className="text-xs text-ink-muted">
                        {share.kind === "link" ? DROITS[share.permission] : `${GENRES[share.kind]} · ${DROITS[share.permission]}`}
                        {share.expiresAt ? ` · expire le ${formatFullDate(share.expiresAt)}` : ""}
                      </span>
                    </span>
                    {share.passwordProtected && <Badge>Mot de passe</Badge>}
                    {share.kind === "link" && share.url && (
                      <Button size="sm" variant="ghost" onClick={() => void navigator.clipboard.writeText(share.url!).catch(() => undefined)}>
                        Copier le lien
                      </Button>
                    )}
                    <Button size="sm" variant="ghost" onClick={() => void retirer(share)}>
                      Retirer ce partage
                    </Button>
                  </li>
                ))}
              </ul>
            )}
          </section>
        </div>
      </Dialog>
      {garde.question}
    </>
  );
}
