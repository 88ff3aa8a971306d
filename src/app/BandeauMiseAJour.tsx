// The update banner under the title bar: shown only when it has something to say, a version to
// install or a machine cut off from its corrections for too long. A permanent banner ends up
// unread, precisely on the day it matters.
import { useCallback, useEffect, useRef, useState } from "react";
import { Button, Icon, Progress, Tooltip } from "@norvel/ui";
import buildSettings from "../../native/config/build-settings.json";
import { usePlatform } from "./platform";
import { DELAI_DEMARRAGE_MS, doitVerifier, INTERVALLE_MS, joursDeSilence, lireDernierSucces, noterSucces } from "./mise-a-jour-auto";

function stockage(): Storage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

function hoteDesMisesAJour(): string {
  try {
    return new URL(buildSettings.update.endpoint).hostname;
  } catch {
    return "";
  }
}

interface Trouvee {
  readonly version: string;
  readonly notes?: string;
}

interface Avancement {
  readonly recu: number;
  readonly total: number | null;
}

export function BandeauMiseAJour() {
  const { updates } = usePlatform();
  const [trouvee, setTrouvee] = useState<Trouvee | null>(null);
  const [silence, setSilence] = useState<number | null>(null);
  const [avancement, setAvancement] = useState<Avancement | null>(null);
  const [echec, setEchec] = useState<string | null>(null);
  const [masque, setMasque] = useState(false);
  const enCours = useRef(false);
  const minuterie = useRef<ReturnType<typeof setInterval> | undefined>(undefined);

  const verifier = useCallback(async () => {
    // The timer and the start may cross: two requests at once would say nothing more.
    if (enCours.current) return;
    enCours.current = true;
    try {
      const dernier = lireDernierSucces(stockage());
      setSilence(joursDeSilence(dernier, Date.now()));
      if (!doitVerifier(dernier, Date.now())) return;
      let reponse;
      try {
        reponse = await updates.check();
      } catch {
        return;
      }
      if (reponse.kind === "available" || reponse.kind === "up_to_date") {
        setTrouvee(reponse.kind === "available" ? { version: reponse.version, ...(reponse.notes ? { notes: reponse.notes } : {}) } : null);
        noterSucces(stockage(), Date.now());
        setSilence(null);
      } else if (reponse.kind === "unsupported") {
        // This copy is updated by someone else (its package manager): its channel's silence
        // is no sign of a machine cut off, and asking again would never answer otherwise.
        setSilence(null);
        clearInterval(minuterie.current);
      }
      // An error says nothing: the date stays, so that the silence grows.
    } finally {
      enCours.current = false;
    }
  }, [updates]);

  useEffect(() => {
    if (!updates.available) return;
    const depart = setTimeout(() => {
      void verifier();
      minuterie.current = setInterval(() => void verifier(), INTERVALLE_MS);
    }, DELAI_DEMARRAGE_MS);
    return () => {
      clearTimeout(depart);
      clearInterval(minuterie.current);
    };
  }, [updates, verifier]);

  const installer = async () => {
    setEchec(null);
    setAvancement({ recu: 0, total: null });
    try {
      const fin = await updates.install((recu, total) => setAvancement({ recu, total }));
      if (!fin.ok) {
        setEchec(fin.message);
        setAvancement(null);
      }
      // On success the program restarts: nothing more to show.
    } catch (reason) {
      setEchec(reason instanceof Error ? reason.message : String(reason));
      setAvancement(null);
    }
  };

  if (!updates.available || masque || (trouvee === null && silence === null)) return null;

  if (trouvee === null) {
    return (
      <div role="status" className="flex min-h-9 shrink-0 items-center gap-3 border-b border-warning-500/30 bg-warning-500/10 px-4 py-1.5 text-sm text-ink">
        <Icon name="shield" size={15} className="shrink-0 text-warning-600" />
        <p className="min-w-0 flex-1">
          {"Aucune mise à jour n’a pu être vérifiée depuis "}
          <strong>{`${silence} jours`}</strong>
          {`. Ce poste ne reçoit plus les corrections — vérifiez sa connexion à ${hoteDesMisesAJour()}.`}
        </p>
        <Button size="sm" variant="secondary" onClick={() => void verifier()}>
          Réessayer
        </Button>
      </div>
    );
  }

  const installation = avancement !== null;
  const determine = avancement !== null && avancement.total !== null && avancement.total > 0;
  return (
    <div role="status" className="flex min-h-9 shrink-0 items-center gap-3 border-b border-line bg-surface px-4 py-1.5 text-sm text-ink">
      <Icon name="download" size={15} className="shrink-0 text-ink-muted" />
      <div className="flex min-w-0 flex-1 flex-col gap-0.5">
        <p className="font-medium">{`NorvelSuite ${trouvee.version} est disponible.`}</p>
        {trouvee.notes && !installation && <p className="truncate text-xs text-ink-muted">{trouvee.notes}</p>}
        {echec && <p className="text-xs text-danger-600">{echec}</p>}
        {installation && (
          <Progress
            size="sm"
            className="max-w-80"
            label="Téléchargement de la mise à jour"
            {...(determine ? { value: avancement.recu, max: avancement.total! } : {})}
          />
        )}
      </div>
      {!installation && (
        <div className="flex shrink-0 items-center gap-2">
          <Button size="sm" onClick={() => void installer()}>
            Installer
          </Button>
          <Tooltip content="Le bandeau reviendra au prochain démarrage.">
            <Button size="sm" variant="ghost" onClick={() => setMasque(true)}>
              Plus tard
            </Button>
          </Tooltip>
        </div>
      )}
    </div>
  );
}
