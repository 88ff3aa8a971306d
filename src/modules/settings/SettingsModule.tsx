// The settings screen: the list of its sections on wide screens, the chosen one beside it. The
// section shown first is the one the navigation names.
import { useState } from "react";
import { cn, useMediaQuery } from "@norvel/ui";
import { useNavigation } from "../../app/navigation";
import { usePlatform } from "../../app/platform";
import { AboutSection, type EtatMiseAJour } from "./About";
import { MailAccountSettings } from "./MailAccount";
import {
  AccountSection,
  AiSection,
  AppearanceSection,
  NotificationsSection,
  PrivacySection,
  SectionHeader,
  ServicesSection,
  SystemSection,
} from "./sections";
import { SECTION_LABELS, T, type SectionId } from "./texts";

const ORDER: readonly SectionId[] = ["account", "appearance", "notifications", "system", "services", "mail", "ai", "privacy", "about"];
const WIDE = "(min-width: 768px)";

export function SettingsModule() {
  const { info } = usePlatform();
  const visible = ORDER.filter((id) => id !== "system" || info.native);
  const [section, setSection] = useState<SectionId>(() => {
    const target = useNavigation.getState().current;
    const asked = target.module === "settings" ? target.params?.section : undefined;
    return visible.find((id) => id === asked) ?? "account";
  });
  const [etatMaj, setEtatMaj] = useState<EtatMiseAJour>({ kind: "repos" });
  const wide = useMediaQuery(WIDE);
  const label = (id: SectionId) => (id === "system" ? info.label : SECTION_LABELS[id]);

  return (
    <div className="flex min-h-0 flex-1">
      {wide && (
        <nav aria-label={T.sections} className="w-[220px] shrink-0 overflow-y-auto border-r border-line p-3">
          <ul className="flex flex-col gap-0.5">
            {visible.map((id) => (
              <li key={id}>
                <button
                  type="button"
                  aria-current={id === section ? "page" : undefined}
                  onClick={() => setSection(id)}
                  className={cn(
                    "w-full rounded-md px-2.5 py-1.5 text-left text-base",
                    id === section ? "bg-surface-selected font-medium text-ink" : "text-ink-muted hover:bg-surface-hover hover:text-ink",
                  )}
                >
                  {label(id)}
                </button>
              </li>
            ))}
          </ul>
        </nav>
      )}
      <div className="min-w-0 flex-1 overflow-y-auto">
        <div className="flex max-w-[720px] flex-col gap-5 px-8 py-8">
          {section === "account" && <AccountSection />}
          {section === "appearance" && <AppearanceSection />}
          {section === "notifications" && <NotificationsSection />}
          {section === "system" && <SystemSection />}
          {section === "services" && <ServicesSection />}
          {section === "mail" && (
            <>
              <SectionHeader title="Messagerie" subtitle={T.mailSubtitle} />
              <MailAccountSettings />
            </>
          )}
          {section === "ai" && <AiSection />}
          {section === "privacy" && <PrivacySection />}
          {section === "about" && <AboutSection etat={etatMaj} setEtat={setEtatMaj} />}
        </div>
      </div>
    </div>
  );
}
