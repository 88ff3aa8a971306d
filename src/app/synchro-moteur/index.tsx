// The engine held once by the frame while a signed-in account is open on a native desktop: in the
// demonstration nothing is really sent, so no pass runs and no synchro_ command is called.
import { createContext, useCallback, useContext, useEffect, useState, useSyncExternalStore, type ReactNode } from "react";
import type { CloudService, NativeInvoke } from "@norvel/core";
import type { PlatformInfo } from "@norvel/platform";
import { usePlatform } from "../platform";
import { prepareNativeInvoke } from "../services-factory";
import { useSession, type SessionState } from "../session";
import { creerMoteurSynchro, type EtatMoteur, type MemoireCompte, type MoteurSynchro } from "./moteur";

export * from "./lot";
export * from "./moteur";

const MoteurContext = createContext<MoteurSynchro | null>(null);

export interface SynchroProviderProps {
  readonly children?: ReactNode;
  readonly memoire?: MemoireCompte;
}

/**
 * The account whose folders may be sent, or null: only a signed-in session on a real server, on
 * a native desktop. The demonstration's upload sends nothing, so a pass there would record real
 * files as sent.
 */
export function compteSynchronise(session: Pick<SessionState, "status" | "account">, info: PlatformInfo): string | null {
  if (!info.native || info.id === "android" || info.id === "web") return null;
  if (session.status !== "connected" || session.account === null) return null;
  return `${session.account.username}@${session.account.server}`;
}

export function SynchroProvider({ children, memoire }: SynchroProviderProps) {
  const session = useSession();
  const platform = usePlatform();
  const compte = compteSynchronise(session, platform.info);
  const cloud = compte === null ? null : (session.services?.cloud ?? null);
  return (
    <MoteurProvider cloud={cloud} compte={compte} invoke={prepareNativeInvoke} {...(memoire ? { memoire } : {})}>
      {children}
    </MoteurProvider>
  );
}

export interface MoteurProviderProps extends SynchroProviderProps {
  readonly cloud: CloudService | null;
  readonly compte: string | null;
  readonly invoke: () => Promise<NativeInvoke | null>;
}

/** Holds one engine per open account; a change of account drops the engine and its folder cache. */
export function MoteurProvider({ cloud, compte, invoke, memoire, children }: MoteurProviderProps) {
  const [moteur, setMoteur] = useState<MoteurSynchro | null>(null);
  useEffect(() => {
    if (cloud === null || compte === null) return;
    const created = creerMoteurSynchro({ cloud, compte, invoke, ...(memoire ? { memoire } : {}) });
    setMoteur(created);
    void created.demarrer();
    return () => {
      created.arreterMoteur();
      setMoteur(null);
    };
  }, [cloud, compte, invoke, memoire]);
  return <MoteurContext.Provider value={moteur}>{children}</MoteurContext.Provider>;
}

/** The engine of the open account, or null (demonstration, browser, phone, no account). */
export function useMoteurSynchro(): MoteurSynchro | null {
  return useContext(MoteurContext);
}

const VIDE: EtatMoteur = {
  etat: null,
  erreurCommande: null,
  occupe: false,
  avancement: { enCours: false, envoyesCeTour: 0, restants: 0 },
  compteChange: false,
  refuses: [],
  notes: [],
  dossierEnErreur: null,
  recrees: [],
};

/** How often progress alone reaches the screen: every sent file would otherwise repaint it. */
export const PROGRESS_STEP_MS = 250;

/** Only the counts of a pass moved: the pass neither started nor ended, nothing else changed. */
function onlyProgressMoved(before: EtatMoteur, after: EtatMoteur): boolean {
  return (
    before.avancement !== after.avancement &&
    before.avancement.enCours === after.avancement.enCours &&
    before.etat === after.etat &&
    before.erreurCommande === after.erreurCommande &&
    before.occupe === after.occupe &&
    before.compteChange === after.compteChange &&
    before.refuses === after.refuses &&
    before.notes === after.notes &&
    before.dossierEnErreur === after.dossierEnErreur &&
    before.recrees === after.recrees
  );
}

/**
 * The engine's state for a screen. A pass changes its counts at every file: those changes are
 * shown at most every PROGRESS_STEP_MS, the last one always; any other change shows at once.
 */
export function useEtatMoteur(moteur: MoteurSynchro | null): EtatMoteur {
  const abonner = useCallback(
    (notify: () => void) => {
      if (!moteur) return () => {};
      let shown = moteur.lire();
      let shownAt = 0;
      let pending: ReturnType<typeof setTimeout> | null = null;
      const refresh = () => {
        pending = null;
        shown = moteur.lire();
        shownAt = Date.now();
        notify();
      };
      const unsubscribe = moteur.abonner(() => {
        if (onlyProgressMoved(shown, moteur.lire())) {
          pending ??= setTimeout(refresh, Math.max(0, shownAt + PROGRESS_STEP_MS - Date.now()));
          return;
        }
        if (pending !== null) clearTimeout(pending);
        refresh();
      });
      return () => {
        unsubscribe();
        if (pending !== null) clearTimeout(pending);
      };
    },
    [moteur],
  );
  return useSyncExternalStore(abonner, () => (moteur ? moteur.lire() : VIDE));
}
