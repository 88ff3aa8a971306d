// Automatic back-up of the phone's photos to the cloud (a phone build only).
import { useEffect } from "react";
import { Button, Progress, Section, Switch, Tooltip } from "@norvel/ui";
import { formatDateTime } from "../../../lib/format";
import { accorder, useCommandes, useSurTelephone } from "./commandes";
import type { EtatSauvegarde } from "./types";

const INTERVALLE_MS = 5_000;

const T = {
  titre: "Sauvegarde automatique",
  description: "Vos photos partent sur votre espace NorvelCloud, sans que vous ayez à y penser.",
  sansPermission: "NorvelSuite n’a pas encore accès aux photos de ce téléphone. Sans cette autorisation, rien ne peut être sauvegardé.",
  autoriser: "Autoriser",
  accesPartiel:
    "Seules les photos que vous avez choisies sont sauvegardées. Pour tout sauvegarder, ouvrez les autorisations et choisissez « Autoriser tout ».",
  ouvrir: "Ouvrir",
  videosRefusees: "L’accès aux vidéos n’a pas été autorisé : seules les photos partent. Vos photos, elles, sont bien sauvegardées.",
  interrupteur: "Sauvegarder mes photos automatiquement",
  actif: (dossier: string) => `Elles sont déposées dans ${dossier}, rangées par mois.`,
  inactif: "Chaque nouvelle photo partira dans les minutes qui suivent.",
  wifi: ["En Wi-Fi seulement", "Recommandé : une photothèque entière épuiserait un forfait mobile."],
  charge: ["Uniquement en charge", "Plus économe pour la batterie, mais la sauvegarde attend le chargeur."],
  videos: ["Sauvegarder aussi les vidéos", "Elles pèsent bien plus lourd et prennent beaucoup plus de temps."],
  enCours: "Sauvegarde en cours",
  presqueFini: "Presque terminé",
  restantes: (n: number) => `${n} ${n > 1 ? "restantes" : "restante"}`,
  total: (n: number) => (n === 0 ? "Aucune photo sauvegardée pour l’instant." : `${accorder(n, "photo", "sauvegardée")}.`),
  verification: (date: string) => `Dernière vérification ${date}.`,
  arreter: "Arrêter",
  maintenant: "Sauvegarder maintenant",
  toutRenvoyer: "Tout renvoyer",
  toutRenvoyerAide: "Repart de zéro : chaque photo sera renvoyée. Rien n’est supprimé du téléphone.",
} as const;

export function SauvegardeAutomatique() {
  return useSurTelephone() ? <Panneau /> : null;
}

type CleReglage = "wifiSeulement" | "enChargeSeulement" | "videos";
const OPTIONS: readonly [CleReglage, readonly [string, string]][] = [
  ["wifiSeulement", T.wifi],
  ["enChargeSeulement", T.charge],
  ["videos", T.videos],
];

function Panneau() {
  const { etat, erreur, occupe, appeler } = useCommandes<EtatSauvegarde>();

  useEffect(() => {
    void appeler("photos_etat");
    const timer = window.setInterval(() => void appeler("photos_etat"), INTERVALLE_MS);
    return () => window.clearInterval(timer);
  }, [appeler]);

  const reglage = (cle: "actif" | CleReglage, valeur: boolean) => void appeler("photos_reglages", { reglages: { [cle]: valeur } });
  const actif = etat?.reglages.actif === true;
  const run = etat?.etat;
  const somme = run ? run.envoyees + run.restantes : 0;

  return (
    <Section title={T.titre} description={T.description} variant="card" className="mx-5 mt-3">
      {erreur !== null && <p role="alert" className="rounded-md border border-danger-500/40 bg-danger-500/10 px-3 py-2 text-sm text-ink">{erreur}</p>}
      {etat && !etat.permission && (
        <div className="flex items-center gap-3 text-sm">
          <p className="flex-1">{T.sansPermission}</p>
          <Button size="sm" disabled={occupe} onClick={() => void appeler("photos_demander_permission")}>
            {T.autoriser}
          </Button>
        </div>
      )}
      {etat?.accesPartiel && (
        <div className="flex items-center gap-3 text-sm">
          <p className="flex-1">{T.accesPartiel}</p>
          <Button size="sm" variant="secondary" disabled={occupe} onClick={() => void appeler("photos_ouvrir_reglages")}>
            {T.ouvrir}
          </Button>
        </div>
      )}
      {etat?.reglages.videos && !etat.videosLisibles && <p className="text-sm text-ink-muted">{T.videosRefusees}</p>}
      <Switch
        label={T.interrupteur}
        description={actif && etat ? T.actif(etat.reglages.dossier) : T.inactif}
        checked={actif}
        disabled={occupe || !etat || !etat.permission}
        onCheckedChange={(value) => reglage("actif", value)}
      />
      {actif &&
        etat &&
        OPTIONS.map(([cle, [label, aide]]) => (
          <Switch key={cle} size="sm" label={label} description={aide} checked={etat.reglages[cle]} disabled={occupe} onCheckedChange={(value) => reglage(cle, value)} />
        ))}
      {run && (
        <div className="rounded-md border border-line p-3 text-sm">
          {run.enCours ? (
            <>
              <p className="font-medium">{T.enCours}</p>
              <p className="text-ink-muted">{run.restantes === 0 ? T.presqueFini : T.restantes(run.restantes)}</p>
              <Progress {...(somme > 0 ? { value: run.envoyees, max: somme } : {})} label={T.enCours} />
            </>
          ) : (
            <>
              <p>{T.total(etat.total)}</p>
              {run.dernierPassage > 0 && <p className="text-ink-muted">{T.verification(formatDateTime(run.dernierPassage))}</p>}
            </>
          )}
          {run.derniereErreur !== null && <p className="mt-1 text-danger-600">{run.derniereErreur}</p>}
        </div>
      )}
      <div className="flex gap-2">
        {run?.enCours ? (
          <Button size="sm" disabled={occupe} onClick={() => void appeler("photos_arreter")}>
            {T.arreter}
          </Button>
        ) : (
          <Button size="sm" disabled={occupe || !actif} onClick={() => void appeler("photos_sauvegarder_maintenant")}>
            {T.maintenant}
          </Button>
        )}
        <Tooltip content={T.toutRenvoyerAide}>
          <Button size="sm" variant="secondary" disabled={occupe || !etat} onClick={() => void appeler("photos_tout_oublier")}>
            {T.toutRenvoyer}
          </Button>
        </Tooltip>
      </div>
    </Section>
  );
}
