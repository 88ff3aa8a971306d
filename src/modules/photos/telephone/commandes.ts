// The photo commands of a phone build, called the one way both panels share: no shell, no call;
// a call marks the panel busy, its answer becomes the state shown, its rejection the error.
import { useCallback, useEffect, useRef, useState } from "react";
import type { PlatformId } from "@norvel/platform";
import { usePlatform } from "../../../app/platform";
import { prepareNativeInvoke, type NativeInvoke } from "../../../app/services-factory";

export const COQUE_MUETTE = "La coque native ne répond pas.";

/** Only a phone has these features; everywhere else the panels never run. */
export function useSurTelephone(): boolean {
  const id: PlatformId = usePlatform().info.id;
  return id === "android";
}

export interface Commandes<T> {
  readonly etat: T | null;
  readonly erreur: string | null;
  readonly occupe: boolean;
  readonly appeler: (commande: string, args?: Readonly<Record<string, unknown>>) => Promise<void>;
}

function messageDe(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

export function useCommandes<T>(): Commandes<T> {
  const [etat, setEtat] = useState<T | null>(null);
  const [erreur, setErreur] = useState<string | null>(null);
  const [occupe, setOccupe] = useState(false);
  const monte = useRef(true);
  useEffect(() => {
    monte.current = true;
    return () => {
      monte.current = false;
    };
  }, []);

  const appeler = useCallback(async (commande: string, args?: Readonly<Record<string, unknown>>) => {
    const invoke: NativeInvoke | null = await prepareNativeInvoke();
    if (!monte.current) return;
    if (invoke === null) {
      setErreur(COQUE_MUETTE);
      return;
    }
    setOccupe(true);
    try {
      const answer = await invoke<T>(commande, args);
      if (!monte.current) return;
      setEtat(answer);
      setErreur(null);
    } catch (reason) {
      if (monte.current) setErreur(messageDe(reason));
    } finally {
      if (monte.current) setOccupe(false);
    }
  }, []);

  return { etat, erreur, occupe, appeler };
}

/** "3 photos", "1 photo": the count and its words, each taking an s above 1. */
export function accorder(n: number, ...mots: string[]): string {
  return `${n} ${mots.map((mot) => (n > 1 ? `${mot}s` : mot)).join(" ")}`;
}
