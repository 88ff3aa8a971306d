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
};

/** How often progress alone reaches the screen: every sent file would otherwise repaint it. */
export const PAS_AVANCEMENT_MS = 250;

/** Only the counts of a pass moved: the pass neither started nor ended, nothing else changed. */
function avancementSeul(avant: EtatMoteur, apres: EtatMoteur): boolean {
  return (
    avant.avancement !== apres.avancement &&
    avant.avancement.enCours === apres.avancement.enCours &&
    avant.etat === apres.etat &&
    avant.erreurCommande === apres.erreurCommande &&
    avant.occupe === apres.occupe &&
    avant.compteChange === apres.compteChange &&
    avant.refuses === apres.refuses
  );
}

/**
 * The engine's state for a screen. A pass changes its counts at every file: those changes are
 * shown at most every PAS_AVANCEMENT_MS, the last one always; any other change shows at once.
 */
export function useEtatMoteur(moteur: MoteurSynchro | null): EtatMoteur {
  const abonner = useCallback(
    (montrer: () => void) => {
      if (!moteur) return () => {};
      let montre = moteur.lire();
      let montreA = 0;
      let attente: ReturnType<typeof setTimeout> | null = null;
      const rafraichir = () => {
        attente = null;
        montre = moteur.lire();
        montreA = Date.now();
        montrer();
      };
      const desabonner = moteur.abonner(() => {
        if (avancementSeul(montre, moteur.lire())) {
          attente ??= setTimeout(rafraichir, Math.max(0, montreA + PAS_AVANCEMENT_MS - Date.now()));
          return;
        }
        if (attente !== null) clearTimeout(attente);
        rafraichir();
      });
      return () => {
        desabonner();
        if (attente !== null) clearTimeout(attente);
      };
    },
    [moteur],
  );
  return useSyncExternalStore(abonner, () => (moteur ? moteur.lire() : VIDE));
}
