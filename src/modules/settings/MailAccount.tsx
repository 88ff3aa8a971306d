// The mail-account section of the settings: the server, the mailbox being read, and a live
// connection test of that very mailbox. A certificate the system refuses is explained, never
// accepted: there is deliberately no way past it.
import { useCallback, useEffect, useRef, useState } from "react";
import { NORVEL_DEFAULT_MAIL, probeImapAccount, type MailProbeDto, type NativeInvoke } from "@norvel/core";
import { Button, Icon, KeyValueList, Section, StatusDot, type StatusTone } from "@norvel/ui";
import { useMailAccounts } from "../../app/mail-accounts";
import { prepareNativeInvoke, settledNativeInvoke } from "../../app/services-factory";
import { useSessionIfAny } from "../../app/session";
import { MEMOIRE_SESSION, useLibelleTrousseau, useMotDePasseEnMemoire } from "../mail/trousseau";
import { nombreDossiers } from "../mail/textes";

export const SANS_SHELL_MESSAGERIE = "La messagerie demande l’application installée : elle n’est pas disponible dans un navigateur.";

export const EXPLICATION_CERTIFICAT =
  "NorvelSuite ne se connectera pas tant que ce point n’est pas réglé, et c’est volontaire : sans certificat vérifié, rien ne prouve que vous parlez à votre messagerie plutôt qu’à quelqu’un qui s’est mis en travers. Le renouvellement automatique du certificat a probablement échoué sur le serveur — c’est là qu’il faut regarder, pas sur cet ordinateur.";

type Etat =
  | { readonly kind: "idle" }
  | { readonly kind: "sans-shell" }
  | { readonly kind: "essai" }
  | { readonly kind: "rejet"; readonly texte: string }
  | { readonly kind: "resultat"; readonly probe: MailProbeDto };

function statut(etat: Etat): { tone?: StatusTone; label?: string; texte: string; pulse?: boolean } | null {
  switch (etat.kind) {
    case "idle":
      return null;
    case "sans-shell":
      return { texte: SANS_SHELL_MESSAGERIE };
    case "essai":
      return { tone: "info", label: "Essai en cours", texte: "Connexion au serveur…", pulse: true };
    case "rejet":
      return { tone: "danger", label: "Échec", texte: etat.texte };
    case "resultat": {
      const p = etat.probe;
      if (p.ok) return { tone: "success", label: "Connecté", texte: `Connecté — ${nombreDossiers(p.folders.length)}` };
      if (p.certificateError) return { tone: "danger", label: "Certificat refusé", texte: "Certificat refusé" };
      return { tone: "danger", label: "Échec", texte: p.error || "La connexion a échoué." };
    }
  }
}

export function MailAccountSettings() {
  // The mailbox tested is the one being read: testing another would prove nothing about it.
  const { selected } = useMailAccounts();
  const trousseau = useLibelleTrousseau();
  const session = useSessionIfAny();
  // The session's own mailbox has the session's password, wherever that one lives.
  const propre = session?.account !== null && session?.account !== undefined && session.account.username.toLowerCase() === selected.toLowerCase();
  const enMemoire = useMotDePasseEnMemoire() && propre;
  const [etat, setEtat] = useState<Etat>({ kind: "idle" });
  const tour = useRef(0);

  const tester = useCallback(async () => {
    if (selected === "") return;
    const mien = ++tour.current;
    const invoke: NativeInvoke | null = settledNativeInvoke() ?? (await prepareNativeInvoke());
    if (mien !== tour.current) return;
    if (invoke === null) {
      setEtat({ kind: "sans-shell" });
      return;
    }
    setEtat({ kind: "essai" });
    const result = await probeImapAccount(invoke, { ...NORVEL_DEFAULT_MAIL, username: selected });
    // A later test (or another mailbox) has taken over: this answer is stale.
    if (mien !== tour.current) return;
    setEtat(result.ok ? { kind: "resultat", probe: result.value } : { kind: "rejet", texte: result.error.userMessage || result.error.message });
  }, [selected]);

  useEffect(() => {
    setEtat({ kind: "idle" });
    void tester();
    return () => {
      tour.current += 1;
    };
  }, [tester]);

  const s = statut(etat);
  const certificat = etat.kind === "resultat" && !etat.probe.ok && etat.probe.certificateError ? etat.probe : null;

  return (
    <div className="flex flex-col gap-4">
      <Section
        variant="card"
        title="Compte de messagerie"
        actions={
          <Button
            size="sm"
            variant="secondary"
            iconLeft={<Icon name="refresh" size={14} />}
            loading={etat.kind === "essai"}
            disabled={selected === "" ? true : undefined}
            onClick={() => void tester()}
          >
            Tester
          </Button>
        }
      >
        <KeyValueList
          items={[
            { label: "Réception", value: `${NORVEL_DEFAULT_MAIL.imapHost}:${NORVEL_DEFAULT_MAIL.imapPort}` },
            { label: "Envoi", value: `${NORVEL_DEFAULT_MAIL.smtpHost}:${NORVEL_DEFAULT_MAIL.smtpPort}` },
            { label: "Identifiant", value: selected === "" ? "—" : selected },
            { label: "Mot de passe", value: enMemoire ? MEMOIRE_SESSION : trousseau.nom },
          ]}
        />
        {s && (
          <div role="status" className="flex flex-wrap items-center gap-x-3 gap-y-1 border-t border-line pt-3">
            {/* A sentence that starts with the dot's word says it already: the dot then only colours it. */}
            {s.tone && s.label && (
              <StatusDot tone={s.tone} label={s.label} pulse={s.pulse} labelHidden={s.texte.startsWith(s.label)} aria-hidden={s.texte.startsWith(s.label) || undefined} />
            )}
            <span className="text-sm text-ink-muted">{s.texte}</span>
          </div>
        )}
      </Section>
      {certificat && (
        <div role="alert" className="flex gap-3 rounded-lg border border-warning-500/40 bg-warning-500/10 p-4">
          <Icon name="alertTriangle" size={18} className="mt-0.5 shrink-0 text-warning-600" />
          <div className="flex flex-col gap-1.5">
            <h3 className="font-semibold text-ink">Le certificat du serveur de messagerie n’est pas reconnu</h3>
            <p className="text-sm text-ink">{certificat.error || "Le certificat du serveur n’est pas reconnu."}</p>
            <p className="text-sm text-ink-muted">{EXPLICATION_CERTIFICAT}</p>
          </div>
        </div>
      )}
    </div>
  );
}
