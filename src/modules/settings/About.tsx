// "À propos": what runs here, and the manual check and installation of an update. A manual check
// records no success for the banner: the banner keeps its own count.
import { useState } from "react";
import { formatBytes } from "@norvel/core";
import { Button, KeyValueList, Progress, Section } from "@norvel/ui";
import { usePlatform } from "../../app/platform";
import { SectionHeader } from "./sections";
import { T } from "./texts";

export type EtatMiseAJour =
  | { readonly kind: "repos" }
  | { readonly kind: "recherche" }
  | { readonly kind: "a-jour" }
  | { readonly kind: "absent"; readonly message?: string }
  | { readonly kind: "trouvee"; readonly version: string; readonly notes?: string }
  | { readonly kind: "installation"; readonly version: string; readonly recu: number; readonly total: number | null; readonly notes?: string }
  | { readonly kind: "echec"; readonly message: string };

export function AboutSection({ etat, setEtat }: { etat: EtatMiseAJour; setEtat: (e: EtatMiseAJour) => void }) {
  const { info, updates } = usePlatform();
  const [echecInstallation, setEchecInstallation] = useState<string | null>(null);

  const rechercher = async () => {
    setEchecInstallation(null);
    setEtat({ kind: "recherche" });
    const r = await updates.check().catch((reason: unknown) => ({ kind: "error" as const, message: reason instanceof Error ? reason.message : String(reason) }));
    if (r.kind === "available") setEtat({ kind: "trouvee", version: r.version, ...(r.notes ? { notes: r.notes } : {}) });
    else if (r.kind === "up_to_date") setEtat({ kind: "a-jour" });
    else if (r.kind === "unsupported") setEtat({ kind: "absent", ...(r.message ? { message: r.message } : {}) });
    else setEtat({ kind: "echec", message: r.message });
  };

  const installer = async (version: string, notes?: string) => {
    setEchecInstallation(null);
    const base = { version, ...(notes ? { notes } : {}) };
    setEtat({ kind: "installation", ...base, recu: 0, total: null });
    const fin = await updates
      .install((recu, total) => setEtat({ kind: "installation", ...base, recu, total }))
      .catch((reason: unknown) => ({ ok: false as const, message: reason instanceof Error ? reason.message : String(reason) }));
    if (!fin.ok) {
      setEchecInstallation(fin.message);
      setEtat({ kind: "trouvee", ...base });
    }
  };

  const systeme = `${info.label} ${info.osVersion ?? ""}`.trim();
  const trouvee = etat.kind === "trouvee" || etat.kind === "installation" ? etat : null;
  return (
    <>
      <SectionHeader title="À propos" />
      <Section variant="card">
        <div className="flex flex-col gap-4">
          <KeyValueList
            items={[
              { label: T.version, value: info.appVersion },
              { label: T.system, value: systeme },
              { label: T.runtime, value: info.native ? T.nativeApp : T.browser },
            ]}
          />
          <div className="flex flex-col items-start gap-2">
            <Button
              variant="secondary"
              loading={etat.kind === "recherche"}
              disabled={etat.kind === "installation"}
              onClick={() => void rechercher()}
            >
              {T.checkUpdates}
            </Button>
            <div aria-live="polite">
              {etat.kind === "a-jour" && <p className="text-sm text-ink-muted">{T.upToDate}</p>}
              {etat.kind === "absent" && <p className="text-sm text-ink-muted">{etat.message ?? T.unsupported}</p>}
              {etat.kind === "echec" && <p className="text-sm text-danger-600">{etat.message}</p>}
            </div>
          </div>
          {trouvee && (
            <div role="group" aria-label={T.found(trouvee.version)} className="flex flex-col gap-2 rounded-md border border-line bg-surface-sunken p-3">
              <p className="text-base font-medium">{T.found(trouvee.version)}</p>
              {trouvee.notes && <p className="text-sm whitespace-pre-line text-ink-muted">{trouvee.notes}</p>}
              <p className="text-sm text-ink-muted">{T.signed}</p>
              {trouvee.kind === "installation" ? (
                <Installation recu={trouvee.recu} total={trouvee.total} />
              ) : (
                <div>
                  <Button onClick={() => void installer(trouvee.version, trouvee.notes)}>{T.install}</Button>
                </div>
              )}
              {echecInstallation && <p className="text-sm text-danger-600">{echecInstallation}</p>}
            </div>
          )}
        </div>
      </Section>
    </>
  );
}

function Installation({ recu, total }: { recu: number; total: number | null }) {
  const connu = total !== null && total > 0;
  const texte = connu ? `${formatBytes(recu)} sur ${formatBytes(total)}` : formatBytes(recu);
  return (
    <div className="flex flex-col gap-1.5">
      <Progress label={T.download} {...(connu ? { value: Math.round((recu / total) * 100), max: 100 } : {})} />
      <p className="text-xs text-ink-muted">{`${texte}${T.restarts}`}</p>
    </div>
  );
}
