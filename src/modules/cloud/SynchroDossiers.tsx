// The folders kept up to date on the cloud: what the engine held by the frame knows and does.
// The screen holds only the start-with-the-session answer.
import { useEffect, useState } from "react";
import { Button, IconCheck, IconClock, IconFolder, IconShield, Spinner, Switch } from "@norvel/ui";
import { usePlatform } from "../../app/platform";
import {
  lireEcarte,
  RAISON_NOM_REFUSE,
  raisonDuChemin,
  useEtatMoteur,
  useMoteurSynchro,
  type Ecarte,
  type MoteurSynchro,
} from "../../app/synchro-moteur";
import { formatDateTime } from "../../lib/format";

const s = (n: number) => (n > 1 ? "s" : "");

export const SANS_COMPTE_REEL =
  "La synchronisation des dossiers a besoin d’un vrai compte : connectez-vous à votre serveur pour copier vos dossiers sur cet ordinateur.";

export function SynchroDossiers() {
  const platform = usePlatform();
  const moteur = useMoteurSynchro();
  if (!platform.info.native || platform.info.id === "android" || platform.info.id === "web") return null;
  // The demonstration has no server to copy folders to: the dialog says so rather than stay empty.
  if (!moteur) return <p className="text-sm text-ink-muted">{SANS_COMPTE_REEL}</p>;
  return <Ecran moteur={moteur} />;
}

function Ecran({ moteur }: { moteur: MoteurSynchro }) {
  const { autostart } = usePlatform();
  const { etat, erreurCommande, occupe, avancement, compteChange, refuses: refusesLot, notes, dossierEnErreur, recrees } =
    useEtatMoteur(moteur);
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
  const suivis = new Set(dossiers.map((dossier) => dossier.chemin));
  const tous = (etat?.ecartes ?? []).map(lireEcarte);
  // A tracked folder left out as a whole is said on its own row, not among the files.
  const ecarteDossier = (chemin: string) => tous.find((e) => e.chemin === chemin && e.raison !== null);
  const ecartes = tous.filter((e) => !suivis.has(e.chemin));
  const lourds = ecartes.filter((e) => e.raison === null);
  // Each refused name with the reason the cloud has for that very name, not one sentence for all.
  const nomRefuse = (chemin: string) => raisonDuChemin(chemin) ?? RAISON_NOM_REFUSE;
  const refuses = ecartes
    .filter((e) => e.raison !== null)
    .map((e) => (e.raison === RAISON_NOM_REFUSE ? { chemin: e.chemin, raison: nomRefuse(e.chemin) } : e));
  for (const chemin of refusesLot) {
    if (!refuses.some((e) => e.chemin === chemin)) refuses.push({ chemin, raison: nomRefuse(chemin) });
  }
  // The last pass stopped at a file of this folder (of any, when the engine does not know which).
  const enErreur = (nom: string) => etat?.derniereErreur != null && (dossierEnErreur === null || dossierEnErreur === nom);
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
        {/* Named for assistive technology; the dialog holding the screen shows the same title. */}
        <h2 id="synchro-titre" className="sr-only">
          Synchroniser mes dossiers
        </h2>
        <p className="text-sm text-ink-muted">
          Vos dossiers restent à jour sur votre espace NorvelCloud, sans que vous ayez à y penser.
        </p>
      </header>

      {compteChange && (
        <p role="status" className="rounded-md bg-surface-sunken p-3 text-sm">
          Ces dossiers étaient synchronisés avec un autre compte. La synchronisation a été arrêtée et la liste des
          fichiers déjà envoyés oubliée : rallumez-la pour envoyer vos dossiers sur ce compte.
        </p>
      )}
      {erreur && (
        <p role="alert" className="text-sm text-danger-600">
          {erreur}
        </p>
      )}
      {etat?.derniereErreur && (
        <p role="alert" className="flex items-start gap-2 text-sm text-danger-600">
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
        <div className="flex items-center gap-3 rounded-md bg-surface-sunken p-3 text-sm">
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
        <p className="text-sm text-ink-muted">Aucun dossier suivi. Choisissez Documents, Images, ou n’importe quel autre.</p>
      ) : (
        <ul className="flex flex-col divide-y divide-line">
          {dossiers.map((dossier) => (
            <li key={dossier.chemin} className="flex items-center gap-3 py-2">
              <IconFolder size={18} aria-hidden />
              <div className="min-w-0 flex-1">
                <div className="truncate text-sm font-medium">{dossier.nom}</div>
                <div className="truncate text-xs text-ink-muted">{dossier.chemin}</div>
                {ecarteDossier(dossier.chemin) && (
                  <div className="text-xs text-warning-600">{ecarteDossier(dossier.chemin)?.raison}</div>
                )}
                {recrees.includes(dossier.chemin) && (
                  <div className="text-xs text-warning-600">
                    Son dossier avait disparu de NorvelCloud : il a été recréé et ses fichiers y ont été renvoyés.
                  </div>
                )}
              </div>
              <span className="text-xs">{dossier.envoyes > 0 ? `${dossier.envoyes} fichier${s(dossier.envoyes)}` : "—"}</span>
              {!dossier.present ? (
                <span className="text-xs text-warning-600" title="Ce dossier n’existe plus à cet emplacement.">
                  Introuvable
                </span>
              ) : avancement.enCours ? (
                <Spinner size="xs" stepped label="Synchronisation en cours" />
              ) : ecarteDossier(dossier.chemin) ? (
                <span className="text-xs text-warning-600">Non synchronisé</span>
              ) : enErreur(dossier.nom) ? (
                <span className="text-xs text-danger-600" title={etat?.derniereErreur ?? undefined}>
                  Erreur
                </span>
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
          <Spinner size="xs" stepped label="Envoi en cours" />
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
          ecartes={lourds}
          texte={`${lourds.length} fichier${s(lourds.length)} de plus de 8 Go ${lourds.length > 1 ? "ont" : "a"} été écarté${s(lourds.length)} — image disque ou machine virtuelle, le plus souvent.`}
        />
      )}
      {refuses.length > 0 && (
        <Ecartes
          ecartes={refuses}
          tous
          texte={`${refuses.length} fichier${s(refuses.length)} ne peu${refuses.length > 1 ? "vent" : "t"} pas être envoyé${s(refuses.length)} sur NorvelCloud :`}
        />
      )}

      {notes.length > 0 && (
        <ul className="flex flex-col gap-1 text-sm text-ink-muted">
          {notes.map((note) => (
            <li key={note}>{note}</li>
          ))}
        </ul>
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
        {etat && (etat.totalEnvoyes > 0 || refuses.length > 0) && (
          <Button
            variant="ghost"
            disabled={occupe}
            title="Repart de zéro : chaque fichier est comparé à NorvelCloud, et renvoyé s’il y manque ou y diffère. Rien n’est supprimé."
            onClick={() => void moteur.toutRenvoyer()}
          >
            Tout renvoyer
          </Button>
        )}
      </div>
    </section>
  );
}

/** The first three paths of files over the size limit; every file refused for a reason, with it. */
function Ecartes({ ecartes, texte, tous = false }: { ecartes: readonly Ecarte[]; texte: string; tous?: boolean }) {
  return (
    <div className="text-sm">
      <p>{texte}</p>
      <ul className="mt-1 flex max-h-40 flex-col gap-1 overflow-y-auto text-xs">
        {(tous ? ecartes : ecartes.slice(0, 3)).map((e) => (
          <li key={e.chemin} className="min-w-0">
            <span className="block truncate" title={e.chemin}>
              {e.chemin}
            </span>
            {e.raison && <span className="block text-ink-muted">{e.raison}</span>}
          </li>
        ))}
      </ul>
    </div>
  );
}
