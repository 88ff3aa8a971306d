// The engine held once by the frame while a signed-in account is open on a native desktop: in the
// demonstration nothing is really sent, so no pass runs and no synchro_ command is called.
import { createContext, useContext, useEffect, useState, useSyncExternalStore, type ReactNode } from "react";
import type { CloudService } from "@norvel/core";
import { usePlatform } from "../platform";
import { prepareNativeInvoke } from "../services-factory";
import { useSession } from "../session";
import { creerMoteurSynchro, type EtatMoteur, type MemoireCompte, type MoteurSynchro } from "./moteur";

export * from "./lot";
export * from "./moteur";

const MoteurContext = createContext<MoteurSynchro | null>(null);

export interface SynchroProviderProps {
  readonly children?: ReactNode;
  readonly memoire?: MemoireCompte;
}

export function SynchroProvider({ children, memoire }: SynchroProviderProps) {
  const session = useSession();
  const platform = usePlatform();
  const cloud: CloudService | null = session.status === "connected" ? (session.services?.cloud ?? null) : null;
  const account = session.status === "connected" ? session.account : null;
  const compte = account ? `${account.username}@${account.server}` : null;
  const eligible = platform.info.native && platform.info.id !== "android" && platform.info.id !== "web";
  const [moteur, setMoteur] = useState<MoteurSynchro | null>(null);

  useEffect(() => {
    if (!eligible || cloud === null || compte === null) return;
    const created = creerMoteurSynchro({ cloud, compte, invoke: prepareNativeInvoke, ...(memoire ? { memoire } : {}) });
    setMoteur(created);
    void created.demarrer();
    return () => {
      created.arreterMoteur();
      setMoteur(null);
    };
  }, [eligible, cloud, compte, memoire]);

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
};

export function useEtatMoteur(moteur: MoteurSynchro | null): EtatMoteur {
  return useSyncExternalStore(
    (listener) => (moteur ? moteur.abonner(listener) : () => {}),
    () => (moteur ? moteur.lire() : VIDE),
  );
}
