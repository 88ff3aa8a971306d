// The share dialog of one node: a link (optional password and expiry day) or an account.
import { useState } from "react";
import type { CloudNode, Share, SharePermission } from "@norvel/types";
import { Badge, Button, Dialog, Field, IconLink, IconUser, Input, RadioGroup, SegmentedControl, Skeleton, useToast } from "@norvel/ui";
import { messageOf, useShareMutations, useShares } from "../../app/queries";
import { formatDateTime } from "../../lib/format";

const DROITS: Record<SharePermission, string> = { view: "Lecture seule", edit: "Modification", upload: "Dépôt de fichiers" };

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
  const [error, setError] = useState<string | null>(null);

  const droits = (Object.keys(DROITS) as SharePermission[]).filter((p) => p !== "upload" || noeud.kind === "folder");

  const submit = async () => {
    setError(null);
    if (kind === "user" && account.trim() === "") return setError("Indiquez le compte avec qui partager.");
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
      if (share.url) {
        try {
          await navigator.clipboard.writeText(share.url);
          toast.success("Lien copié", "Il est dans le presse-papiers.");
        } catch {
          toast.info("Lien créé", share.url);
        }
      } else toast.success("Partage créé");
    } catch (reason) {
      setError(messageOf(reason));
    }
  };

  const retirer = async (share: Share) => {
    try {
      await revoke.mutateAsync(share.id);
    } catch (reason) {
      toast.error("Impossible de retirer ce partage", messageOf(reason));
    }
  };

  return (
    <Dialog
      open
      onClose={onClose}
      title={`Partager « ${noeud.name} »`}
      size="md"
      dismissible={false}
      closeOnOverlayClick={false}
      actions={[
        <Button key="fermer" variant="secondary" onClick={onClose}>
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
          <Field label="Compte" description="L’adresse du compte sur votre espace">
            {(control) => <Input {...control} value={account} placeholder="prenom.nom@exemple.fr" onChange={(e) => setAccount(e.target.value)} />}
          </Field>
        ) : (
          <>
            <Field label="Mot de passe" description="Facultatif">
              {(control) => <Input {...control} type="password" autoComplete="new-password" value={password} onChange={(e) => setPassword(e.target.value)} />}
            </Field>
            <Field label="Expire le" description="Facultatif">
              {(control) => <Input {...control} type="date" value={expiry} onChange={(e) => setExpiry(e.target.value)} />}
            </Field>
          </>
        )}
        <div>
          <Button loading={create.isPending} onClick={() => void submit()}>
            {kind === "link" ? "Créer le lien" : "Partager"}
          </Button>
          {error && (
            <p role="alert" className="mt-2 text-sm text-danger-600">
              {error}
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
            <ul className="flex flex-col gap-2">
              {(shares.data ?? []).map((share) => (
                <li key={share.id} className="flex items-center gap-2 text-sm">
                  {share.kind === "link" ? <IconLink size={14} aria-hidden /> : <IconUser size={14} aria-hidden />}
                  <span className="min-w-0 flex-1 truncate">
                    {share.kind === "link" ? (share.url ?? "Lien public") : share.targetUserId}
                    {" "}
                    <span className="text-ink-muted">{DROITS[share.permission]}</span>
                    {share.expiresAt ? ` · expire le ${formatDateTime(share.expiresAt)}` : ""}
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
  );
}
