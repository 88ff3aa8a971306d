// Freeing space on the phone by deleting the photos that the cloud is proved to hold (a phone
// build only).
import { useEffect, useRef, useState } from "react";
import { formatBytes } from "@norvel/core";
import { Button, Progress, Section } from "@norvel/ui";
import { accorder, useCommandes, useSurTelephone } from "./commandes";
import type { EtatMenage } from "./types";

/** Photos checked with the server in one batch. */
export const LOT = 200;
const INTERVALLE_MS = 1_000;

const MOTIFS: Readonly<Record<string, string>> = {
  permission: "NorvelSuite n’a pas encore accès à vos photos.",
  compte: "Reconnectez-vous à votre espace pour que nous puissions vérifier.",
  "lot-vide": "Rien à supprimer : préparez un lot d’abord.",
  "android-trop-ancien":
    "Cette fonction demande Android 11 ou plus récent. En dessous, l’effacement exigerait une autorisation bien plus large que ce dont NorvelSuite a besoin.",
};

const T = {
  titre: "Faire de la place",
  description: "Effacer du téléphone les photos qui sont déjà sur votre espace.",
  motifAutre: "Cette fonction n’est pas disponible ici.",
  verification: "Vérification auprès du serveur…",
  inventaire: "Inventaire de vos photos…",
  rienALiberer: "Aucune photo sauvegardée n’est encore sur ce téléphone. Rien à libérer — c’est plutôt bon signe.",
  estimation: (n: number, octets: number) => `Environ ${n} ${n > 1 ? "photos" : "photo"} — ${formatBytes(octets)} à récupérer`,
  noteEstimation:
    "Ce nombre est une estimation : il compte les photos que nous croyons sauvegardées. Rien ne sera supprimé sans avoir été vérifié, une par une, sur le serveur.",
  verifier: (m: number) => `Vérifier ${m} photos`,
  noteVerifier:
    "Nous demandons au serveur, pour chaque photo, s’il la possède aujourd’hui, à la taille exacte, et si son contenu correspond bien. Cela consomme un peu de données : à faire en Wi-Fi de préférence.",
  lot: (n: number, octets: number) => `${accorder(n, "photo", "vérifiée")} — ${formatBytes(octets)}`,
  ecartees: (n: number) =>
    n > 1
      ? `${n} photos ont été mises de côté : leur présence sur le serveur n’a pas été prouvée. Elles restent sur le téléphone.`
      : "1 photo a été mise de côté : sa présence sur le serveur n’a pas été prouvée. Elle reste sur le téléphone.",
  liberer: (taille: string) => `Libérer ${taille}`,
  noteLiberer: "Android vous demandera confirmation et vous montrera les photos concernées. Elles resteront sur votre espace NorvelCloud.",
} as const;

export function FaireDeLaPlace() {
  return useSurTelephone() ? <Panneau /> : null;
}

function Panneau() {
  const { etat, erreur, occupe, appeler } = useCommandes<EtatMenage>();
  const [suppression, setSuppression] = useState(false);
  const estime = useRef(false);

  useEffect(() => {
    if (estime.current) return;
    estime.current = true;
    void appeler("photos_menage_estimer");
  }, [appeler]);

  const auRepos = etat?.phase === "repos";
  useEffect(() => {
    if (auRepos) return;
    const timer = window.setInterval(() => void appeler("photos_menage_etat"), INTERVALLE_MS);
    return () => window.clearInterval(timer);
  }, [auRepos, appeler]);

  const liberer = async () => {
    setSuppression(true);
    try {
      await appeler("photos_menage_supprimer");
      // What is left to free is counted anew whatever the deletion answered.
      await appeler("photos_menage_estimer");
    } finally {
      setSuppression(false);
    }
  };

  const enCours = etat !== null && !auRepos;
  const estimation = etat?.estimation ?? null;
  const lot = etat?.lot ?? null;

  return (
    <Section title={T.titre} description={T.description} variant="card" className="mx-5 mt-3">
      {erreur !== null && <p role="alert" className="rounded-md border border-danger-500/40 bg-danger-500/10 px-3 py-2 text-sm text-ink">{erreur}</p>}
      {etat && !etat.possible && <p className="text-sm">{MOTIFS[etat.motif ?? ""] ?? T.motifAutre}</p>}
      {enCours && (
        <div className="text-sm">
          <p>{etat.phase === "verification" ? T.verification : T.inventaire}</p>
          <Progress {...(etat.aExaminer > 0 ? { value: (etat.examinees / etat.aExaminer) * 100, max: 100 } : {})} label={T.inventaire} />
          <p className="text-ink-muted">{accorder(etat.examinees, "examinée")}</p>
        </div>
      )}
      {estimation && estimation.nombre === 0 && !enCours && <p className="text-sm">{T.rienALiberer}</p>}
      {estimation && estimation.nombre > 0 && (
        <div className="text-sm">
          <p className="font-medium">{T.estimation(estimation.nombre, estimation.octets)}</p>
          <p className="text-ink-muted">{T.noteEstimation}</p>
        </div>
      )}
      {estimation && estimation.nombre > 0 && !lot && !enCours && (
        <div className="text-sm">
          <Button size="sm" disabled={occupe} onClick={() => void appeler("photos_menage_preparer", { limite: LOT })}>
            {T.verifier(Math.min(estimation.nombre, LOT))}
          </Button>
          <p className="mt-1 text-ink-muted">{T.noteVerifier}</p>
        </div>
      )}
      {lot && !enCours && (
        <div className="text-sm">
          <p>{T.lot(lot.nombre, lot.octets)}</p>
          {lot.ecartees > 0 && <p className="text-ink-muted">{T.ecartees(lot.ecartees)}</p>}
          <Button size="sm" variant="danger" disabled={lot.nombre === 0} loading={suppression} onClick={() => void liberer()}>
            {T.liberer(formatBytes(lot.octets))}
          </Button>
          <p className="mt-1 text-ink-muted">{T.noteLiberer}</p>
        </div>
      )}
    </Section>
  );
}
