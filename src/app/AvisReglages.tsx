// Said once per run, before and after the sign-in, when the program cannot write where it keeps
// its settings (a read-only home): the window, the preferences and the page's storage would
// otherwise be lost at every close without a word.
import { useState } from "react";
import { BandeauAvis } from "../shell/BandeauAvis";
import { usePlatform } from "./platform";

// Dismissed for the page's life: the sign-in screen and the application each mount their own.
let masque = false;

export function avisReglages(folder: string): string {
  return `NorvelSuite ne peut pas écrire dans ${folder} : la taille de la fenêtre et vos préférences ne seront pas conservées à la fermeture.`;
}

export function AvisReglages() {
  const { info } = usePlatform();
  const [, setMasque] = useState(masque);
  if (masque || info.unwritableSettingsFolder === undefined) return null;
  return (
    <BandeauAvis
      onDismiss={() => {
        masque = true;
        setMasque(true);
      }}
    >
      {avisReglages(info.unwritableSettingsFolder)}
    </BandeauAvis>
  );
}

/** For tests: the next mount shows the notice again. */
export function oublierAvisReglagesMasque(): void {
  masque = false;
}
