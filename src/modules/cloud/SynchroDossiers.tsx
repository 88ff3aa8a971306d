// The folders kept up to date on the cloud: what the engine held by the frame knows and does.
// The screen holds only the start-with-the-session answer.
import { useEffect, useState } from "react";
import { nomValide } from "@norvel/core";
import { Button, IconCheck, IconClock, IconFolder, IconShield, Spinner, Switch } from "@norvel/ui";
import { usePlatform } from "../../app/platform";
import { useEtatMoteur, useMoteurSynchro, type MoteurSynchro } from "../../app/synchro-moteur";
import { formatDateTime } from "../../lib/format";

const s = (n: number) => (n > 1 ? "s" : "");
const dernier = (chemin: string) => chemin.split("/").filter((p) => p !== "").at(-1) ?? chemin;

export function SynchroDossiers() {
  const platform = usePlatform();
  const moteur = useMoteurSynchro();
  if (!platform.info.native || platform.info.id === "android" || platform.info.id === "web") return null;
  if (!moteur) return null;
  return <Ecran moteur={moteur} />;
}

function Ecran({ moteur }: { moteur: MoteurSynchro }) {
  const { autostart } = usePlatform();
  const { etat, erreurCommande, occupe, avancement, compteChange, refuses: refusesLot } = useEtatMoteur(moteur);
  const [demarrageActif, setDemarrageActif] = useState<boolean | null>(null);
  const [erreurDemarrage, setErreurDemarrage] = useState<string | null>(null);

  useEffect(() => {
    void moteur.relire();
    if (!autostart.available) return;
    let vivant = true;
    autostart.isEnabled().then(
      (enabled) => vivant && setDemarrageActif(enabled),
      () => vivant && setDemarrageActif(null),
    );
    return () => {
      vivant = false;
    };
  }, [moteur, autostart]);

  const actif = etat?.reglages.actif ?? false;
  const dossiers = etat?.dossiers ?? [];
  const ecartes = etat?.ecartes ?? [];
  const refuses = [...new Set([...ecartes.filter((chemin) => !nomValide(dernier(chemin))), ...refusesLot])];
  const lourds = ecartes.filter((chemin) => nomValide(dernier(chemin)));
  const erreur = erreurDemarrage ?? erreurCommande;

  const demarrerAvecSession = async () => {
    try {
      await autostart.enable();
      setDemarrageActif(true);
      setErreurDemarrage(null);
    } catch (reason) {
      setErreurDemarrage(reason instanceof Error ? reason.message : String(reason));
    }
  };

  return (
    <section aria-labelledby="synchro-titre" className="flex flex-col gap-4">
      <header>
        <h2 id="synchro-titre" className="text-base font-semibold">
          Synchroniser mes dossiers
        </h2>
        <p className="text-sm text-[var(--text-secondary)]">
          Vos dossiers restent à jour sur votre espace NorvelCloud, sans que vous ayez à y penser.
        </p>
      </header>

      {compteChange && (
        <p role="status" className="rounded-md bg-[var(--bg-subtle)] p-3 text-sm">
          Ces dossiers étaient synchronisés avec un autre compte. La synchronisation a été arrêtée et la liste des
          fichiers déjà envoyés oubliée : rallumez-la pour envoyer vos dossiers sur ce compte.
        </p>
      )}
      {erreur && (
        <p role="alert" className="text-sm text-[var(--danger)]">
          {erreur}
        </p>
      )}
      {etat?.derniereErreur && (
        <p role="alert" className="flex items-start gap-2 text-sm text-[var(--danger)]">
          <IconShield size={16} aria-hidden />
          {etat.derniereErreur}
        </p>
      )}

      <Switch
        checked={actif}
        disabled={occupe || etat === null || dossiers.length === 0}
        onCheckedChange={(checked) => void moteur.activer(checked)}
        label="Garder ces dossiers à jour sur NorvelCloud"
        description={
          dossiers.length === 0
            ? "Ajoutez d’abord un dossier ci-dessous."
            : "La synchronisation avance tant que NorvelSuite est ouvert, même réduit dans la zone de notification."
        }
      />

      {actif && autostart.available && demarrageActif === false && (
        <div className="flex items-center gap-3 rounded-md bg-[var(--bg-subtle)] p-3 text-sm">
          <IconClock size={16} aria-hidden />
          <span className="flex-1">
            NorvelSuite ne démarre pas à l’ouverture de votre session. Tant qu’il reste fermé, vos dossiers ne se
            synchronisent pas.
          </span>
          <Button size="sm" variant="secondary" onClick={() => void demarrerAvecSession()}>
            Démarrer avec la session
          </Button>
        </div>
      )}

      {dossiers.length === 0 ? (
        <p className="text-sm text-[var(--text-secondary)]">Aucun dossier suivi. Choisissez Documents, Images, ou n’importe quel autre.</p>
      ) : (
        <ul className="flex flex-col divide-y divide-[var(--border)]">
          {dossiers.map((dossier) => (
            <li key={dossier.chemin} className="flex items-center gap-3 py-2">
              <IconFolder size={18} aria-hidden />
              <div className="min-w-0 flex-1">
                <div className="truncate text-sm font-medium">{dossier.nom}</div>
                <div className="truncate text-xs text-[var(--text-secondary)]">{dossier.chemin}</div>
              </div>
              <span className="text-xs">{dossier.envoyes > 0 ? `${dossier.envoyes} fichier${s(dossier.envoyes)}` : "—"}</span>
              {!dossier.present ? (
                <span className="text-xs text-[var(--warning)]" title="Ce dossier n’existe plus à cet emplacement.">
                  Introuvable
                </span>
              ) : avancement.enCours ? (
                <Spinner size="xs" label="Synchronisation en cours" />
              ) : actif ? (
                <IconCheck size={16} label="À jour sur NorvelCloud" />
              ) : (
                <span className="text-xs">En pause</span>
              )}
              <Button
                size="sm"
                variant="ghost"
                disabled={occupe}
                title="Retire ce dossier du suivi. Rien n’est supprimé, ni ici ni sur NorvelCloud."
                onClick={() => void moteur.retirerDossier(dossier.chemin)}
              >
                Retirer
              </Button>
            </li>
          ))}
        </ul>
      )}

      {avancement.enCours ? (
        <div className="flex items-center gap-2 text-sm">
          <Spinner size="xs" label="Envoi en cours" />
          <span className="flex-1">
            {`Envoi en cours — ${avancement.envoyesCeTour} déposé${s(avancement.envoyesCeTour)}`}
            {avancement.restants > 0 ? `, ${avancement.restants} en attente` : ""}
          </span>
          <Button size="sm" variant="secondary" onClick={() => moteur.arreter()}>
            Arrêter
          </Button>
        </div>
      ) : (
        etat &&
        etat.totalEnvoyes > 0 && (
          <p className="flex items-center gap-2 text-sm">
            <IconCheck size={16} aria-hidden />
            {`${etat.totalEnvoyes} fichier${s(etat.totalEnvoyes)} déposé${s(etat.totalEnvoyes)} sur NorvelCloud.`}
            {etat.dernierPassage > 0 ? ` Dernier envoi ${formatDateTime(etat.dernierPassage)}.` : ""}
          </p>
        )
      )}

      {lourds.length > 0 && (
        <Ecartes
          chemins={lourds}
          texte={`${lourds.length} fichier${s(lourds.length)} de plus de 8 Go ${lourds.length > 1 ? "ont" : "a"} été écarté${s(lourds.length)} — image disque ou machine virtuelle, le plus souvent.`}
        />
      )}
      {refuses.length > 0 && (
        <Ecartes
          chemins={refuses}
          texte={`${refuses.length} fichier${s(refuses.length)} ${refuses.length > 1 ? "ont" : "a"} été écarté${s(refuses.length)} : NorvelCloud refuse les noms qui contiennent l’un des caractères \\ / : * ? " < > |.`}
        />
      )}

      <div className="flex flex-wrap gap-2">
        <Button variant="secondary" disabled={occupe} onClick={() => void moteur.ajouterDossier()}>
          Ajouter un dossier
        </Button>
        {actif && !avancement.enCours && (
          <Button variant="secondary" onClick={() => void moteur.passage()}>
            Synchroniser maintenant
          </Button>
        )}
        {etat && etat.totalEnvoyes > 0 && (
          <Button
            variant="ghost"
            disabled={occupe}
            title="Repart de zéro : chaque fichier sera renvoyé. Rien n’est supprimé."
            onClick={() => void moteur.toutRenvoyer()}
          >
            Tout renvoyer
          </Button>
        )}
      </div>
    </section>
  );
}

function Ecartes({ chemins, texte }: { chemins: readonly string[]; texte: string }) {
  return (
    <div className="text-sm">
      <p>{texte}</p>
      <ul className="mt-1 text-xs text-[var(--text-secondary)]">
        {chemins.slice(0, 3).map((chemin) => (
          <li key={chemin} className="truncate">
            {chemin}
          </li>
        ))}
      </ul>
    </div>
  );
}
