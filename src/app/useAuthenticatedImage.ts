// A node's preview through the session's authorized client, as a local object address that is
// revoked as soon as it is no longer shown.
import { useEffect, useState } from "react";
import type { PreviewSize } from "@norvel/core";
import type { Id } from "@norvel/types";
import { reserverApercu } from "./file-apercus";
import { useServices } from "./services";

export interface AuthenticatedImage {
  readonly url: string | null;
  readonly loading: boolean;
  readonly unavailable: boolean;
}

export function useAuthenticatedImage(id: Id | null, taille: PreviewSize = "md", actif = true): AuthenticatedImage {
  const { cloud } = useServices();
  const [state, setState] = useState<AuthenticatedImage>({ url: null, loading: false, unavailable: false });

  useEffect(() => {
    if (id === null || !actif) {
      setState({ url: null, loading: false, unavailable: false });
      return;
    }
    // The previous picture goes first: a viewer never shows it under the new title.
    setState({ url: null, loading: true, unavailable: false });
    let gone = false;
    let address: string | null = null;
    let release: (() => void) | null = null;
    void (async () => {
      release = await reserverApercu();
      if (gone) return release();
      if (!cloud.previewBlob) {
        // A backend without authorized previews (the demonstration) answers addresses of its own.
        const answer = await cloud.previewUrl(id, taille).catch(() => null);
        release();
        if (gone) return;
        const own = answer && answer.ok ? answer.value : null;
        return setState({ url: own, loading: false, unavailable: own === null });
      }
      const result = await cloud.previewBlob(id, taille).catch(() => null);
      release();
      if (gone) return;
      const blob = result && result.ok ? result.value : null;
      if (!blob) return setState({ url: null, loading: false, unavailable: true });
      address = URL.createObjectURL(blob);
      setState({ url: address, loading: false, unavailable: false });
    })();
    return () => {
      gone = true;
      release?.();
      if (address) URL.revokeObjectURL(address);
    };
  }, [cloud, id, taille, actif]);

  return state;
}
