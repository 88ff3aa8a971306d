// Where the mailbox passwords are kept, named as the native side names its store. The texts
// never claim a protection that the machine does not have.
import { useEffect, useState } from "react";
import { NO_SECRET_STORE, secretStore, type SecretStore } from "../../platform/credentials";
import { useSessionIfAny } from "../../app/session";

let demande: Promise<SecretStore> | undefined;

export interface LibelleTrousseau {
  /** "Trousseau de clés du système", for a value in a list. */
  readonly nom: string;
  /** The sentence under the password field; none while the store is not known yet. */
  readonly phraseRangement?: string;
}

export function libelleTrousseau(store: SecretStore | null): LibelleTrousseau {
  if (store === null) return { nom: "—" };
  if (!store.available) {
    return {
      nom: "Aucun magasin sécurisé",
      phraseRangement: "Aucun magasin sécurisé n’est disponible sur cet ordinateur : il ne pourra pas être gardé.",
    };
  }
  const label = store.label.trim();
  return {
    nom: label.charAt(0).toLocaleUpperCase("fr-FR") + label.slice(1),
    phraseRangement: `Il est rangé dans le ${label}, jamais dans un fichier.`,
  };
}

/** The store as credentials_backend answers it; null while not known yet. Asked once per page: the store does not change while the program runs. */
export function useMagasinSecrets(): SecretStore | null {
  const [store, setStore] = useState<SecretStore | null>(null);
  useEffect(() => {
    let vivant = true;
    demande ??= secretStore().catch(() => NO_SECRET_STORE);
    void demande.then((s) => vivant && setStore(s));
    return () => {
      vivant = false;
    };
  }, []);
  return store;
}

export function useLibelleTrousseau(): LibelleTrousseau {
  return libelleTrousseau(useMagasinSecrets());
}

/**
 * True when the signed-in account's password was never stored (the box unticked, or a store that
 * refused it): it then lives in this session's memory only, whatever store the machine has.
 */
export function useMotDePasseEnMemoire(): boolean {
  const session = useSessionIfAny();
  return session?.status === "connected" && session.remembered === null;
}

export const MEMOIRE_SESSION = "Mémoire de cette session";

/** For tests: the next use asks again. */
export function oublierTrousseauPourTests(): void {
  demande = undefined;
}
