// The settings sections but "À propos" and the mail account: each one card or two under its header.
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { CAPABILITIES } from "@norvel/types";
import { Avatar, Badge, Button, cn, Icon, KeyValueList, Section, SegmentedControl, StatusDot, Switch, useToast } from "@norvel/ui";
import { useCurrentIdentity } from "../../app/current-user";
import { usePlatform } from "../../app/platform";
import { useServices } from "../../app/services";
import { useTheme, type Density, type ThemePreference } from "../../app/theme";
import { useSessionIfAny } from "../../app/session";
import { useMagasinSecrets, useMotDePasseEnMemoire } from "../mail/trousseau";
import { FAMILIES, inFamily, T } from "./texts";

export function SectionHeader({ title, subtitle }: { title: string; subtitle?: string }) {
  return (
    <header className="flex flex-col gap-1">
      <h1 className="text-xl font-semibold">{title}</h1>
      {subtitle !== undefined && <p className="text-base text-ink-muted">{subtitle}</p>}
    </header>
  );
}

const WRAPPING = "h-auto min-h-8 max-w-full py-1 whitespace-normal";

export function AccountSection() {
  const identity = useCurrentIdentity();
  const toast = useToast();
  const name = identity.displayName || identity.email;
  return (
    <>
      <SectionHeader title="Compte" />
      <Section variant="card" aria-label="Identité">
        <div className="flex items-center gap-4">
          <Avatar name={name || "?"} size="lg" />
          <div className="flex min-w-0 flex-col">
            <span className="truncate text-md font-semibold">{name}</span>
            <span className="truncate text-sm text-ink-muted">{identity.email}</span>
            {/* The identity first gives the user alone: the organisation's line waits for it. */}
            {identity.organization && <span className="truncate text-sm text-ink-muted">{T.owner(identity.organization.name)}</span>}
          </div>
        </div>
      </Section>
      <Section variant="card" title={T.security}>
        {/* The column narrows when the assistant's panel opens beside it: a long label wraps
            inside its button rather than run out of the card. */}
        <div className="flex flex-wrap gap-2">
          <Button variant="secondary" className={WRAPPING} onClick={() => toast.info(T.serverNeeded, T.changePasswordText)}>
            {T.changePassword}
          </Button>
          <Button variant="secondary" className={WRAPPING} onClick={() => toast.info(T.serverNeeded, T.twoFactorText)}>
            {T.twoFactor}
          </Button>
        </div>
      </Section>
    </>
  );
}

// The window drawn in the theme's own colours: a background, a top strip, a left column and a
// bordered main area.
const PREVIEW = {
  light: { background: "oklch(0.963 0.003 260)", surface: "oklch(1 0 0)", border: "oklch(0 0 0 / 0.10)" },
  dark: { background: "oklch(0.148 0.008 264)", surface: "oklch(0.204 0.009 262)", border: "oklch(1 0 0 / 0.14)" },
} as const;

function WindowDrawing({ tone }: { tone: keyof typeof PREVIEW }) {
  const c = PREVIEW[tone];
  return (
    <div className="flex size-full flex-col gap-1 p-1.5" style={{ background: c.background }}>
      <div className="h-2 rounded-xs" style={{ background: c.surface, border: `1px solid ${c.border}` }} />
      <div className="flex min-h-0 flex-1 gap-1">
        <div className="w-1/4 rounded-xs" style={{ background: c.surface, border: `1px solid ${c.border}` }} />
        <div className="flex-1 rounded-xs" style={{ background: c.surface, border: `1px solid ${c.border}` }} />
      </div>
    </div>
  );
}

export function AppearanceSection() {
  const { preference, density, setPreference, setDensity } = useTheme();
  const tiles: readonly { value: ThemePreference; drawing: ReactNode }[] = [
    { value: "light", drawing: <WindowDrawing tone="light" /> },
    { value: "dark", drawing: <WindowDrawing tone="dark" /> },
    {
      value: "system",
      drawing: (
        <div className="flex size-full">
          <div className="w-1/2 overflow-hidden">
            <div className="h-full w-[200%]">
              <WindowDrawing tone="light" />
            </div>
          </div>
          <div className="w-1/2 overflow-hidden">
            <div className="ml-[-100%] h-full w-[200%]">
              <WindowDrawing tone="dark" />
            </div>
          </div>
        </div>
      ),
    },
  ];
  // A radio group: one Tab stop (the chosen theme), the arrows choose the next or the previous.
  const tuiles = useRef<(HTMLButtonElement | null)[]>([]);
  const touche = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    const step = event.key === "ArrowRight" || event.key === "ArrowDown" ? 1 : event.key === "ArrowLeft" || event.key === "ArrowUp" ? -1 : 0;
    if (step === 0) return;
    event.preventDefault();
    const next = (index + step + tiles.length) % tiles.length;
    setPreference(tiles[next]!.value);
    tuiles.current[next]?.focus();
  };
  return (
    <>
      <SectionHeader title="Apparence" />
      <Section title={T.theme}>
        <div role="radiogroup" aria-label={T.theme} className="grid grid-cols-3 gap-3">
          {tiles.map((tile, index) => {
            const selected = preference === tile.value;
            return (
              <button
                key={tile.value}
                ref={(el) => {
                  tuiles.current[index] = el;
                }}
                type="button"
                role="radio"
                aria-checked={selected}
                tabIndex={selected ? 0 : -1}
                onClick={() => setPreference(tile.value)}
                onKeyDown={(event) => touche(event, index)}
                className={cn(
                  "flex flex-col gap-2 rounded-lg border-2 bg-surface p-2 text-left text-sm font-medium",
                  selected ? "border-accent" : "border-line hover:border-line-strong",
                )}
              >
                <span aria-hidden className="block h-20 overflow-hidden rounded-md">
                  {tile.drawing}
                </span>
                {T.themes[tile.value]}
              </button>
            );
          })}
        </div>
      </Section>
      <Section title={T.density} description={T.densityText}>
        <SegmentedControl
          label={T.densityLabel}
          value={density}
          onValueChange={(v) => setDensity(v as Density)}
          options={[
            { value: "comfortable", label: T.densities.comfortable },
            { value: "compact", label: T.densities.compact },
          ]}
        />
      </Section>
    </>
  );
}

export function NotificationsSection() {
  const { notifications } = usePlatform();
  const toast = useToast();
  const [busy, setBusy] = useState(false);
  const test = async () => {
    setBusy(true);
    try {
      if (!(await notifications.isPermissionGranted()) && !(await notifications.requestPermission())) {
        toast.error(T.refused);
        return;
      }
      await notifications.notify({ title: T.testTitle, body: T.testBody });
    } catch (reason) {
      toast.error(T.testFailed, reason instanceof Error ? reason.message : String(reason));
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      <SectionHeader title="Notifications" />
      <Section variant="card">
        <div className="flex flex-col items-start gap-3">
          <p className="text-base font-medium">{T.notificationsNone}</p>
          <p className="text-base text-ink-muted">{T.notificationsLater}</p>
          <Button variant="secondary" loading={busy} iconLeft={<Icon name="bell" size={15} />} onClick={() => void test()}>
            {T.testNotification}
          </Button>
        </div>
      </Section>
    </>
  );
}

export function SystemSection() {
  const { info, autostart } = usePlatform();
  const toast = useToast();
  const [enabled, setEnabled] = useState(false);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (!autostart.available) return;
    let alive = true;
    void autostart
      .isEnabled()
      .then((on) => alive && setEnabled(on))
      .catch(() => undefined);
    return () => {
      alive = false;
    };
  }, [autostart]);
  const toggle = async (on: boolean) => {
    setBusy(true);
    try {
      await (on ? autostart.enable() : autostart.disable());
      setEnabled(await autostart.isEnabled());
    } catch (reason) {
      toast.error(T.autostartFailed, reason instanceof Error ? reason.message : String(reason));
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      <SectionHeader title={info.label} />
      <Section variant="card">
        <Switch
          reversed
          label={T.autostart}
          description={T.autostartText}
          checked={enabled}
          disabled={!autostart.available || busy}
          onCheckedChange={(on) => void toggle(on)}
        />
      </Section>
    </>
  );
}

export function ServicesSection() {
  const { capabilities, backendLabel, isDemo } = useServices();
  return (
    <>
      <SectionHeader title="Comptes et services" subtitle={T.servicesSubtitle} />
      <Section variant="card" aria-label="Source de données">
        <div className="flex flex-col gap-2">
          <div className="flex items-center gap-3">
            <StatusDot tone={isDemo ? "warning" : "success"} label={isDemo ? T.demo : T.connected} />
            <span className="text-sm text-ink-muted">{backendLabel}</span>
          </div>
          {isDemo && <p className="text-sm text-ink-muted">{T.demoText}</p>}
        </div>
      </Section>
      <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
        {FAMILIES.map((family) => (
          <Section key={family.prefix} variant="card" title={family.label}>
            <ul className="flex flex-col gap-1.5">
              {CAPABILITIES.filter(inFamily(family.prefix)).map((capability) => {
                const served = capabilities.has(capability);
                return (
                  <li key={capability} className="flex items-center gap-2 font-mono text-xs" data-served={served}>
                    {served ? (
                      <Icon name="check" size={14} className="text-success-600" aria-label={T.served} />
                    ) : (
                      <Icon name="minus" size={14} className="text-ink-subtle" aria-label={T.notServed} />
                    )}
                    <span className={served ? undefined : "text-ink-subtle"}>{capability}</span>
                  </li>
                );
              })}
            </ul>
          </Section>
        ))}
      </div>
    </>
  );
}

export function AiSection() {
  const { ai } = useServices();
  const providers = ai.listProviders();
  return (
    <>
      <SectionHeader title="NorvelIA" />
      <Section variant="card" title={T.provider}>
        {providers.length === 0 ? (
          <p className="text-sm text-ink-muted">{T.noProvider}</p>
        ) : (
          <ul className="flex flex-col gap-2">
            {providers.map((p) => (
              <li key={p.id} className="flex items-center gap-3">
                <StatusDot tone={p.available ? "success" : "danger"} label={p.available ? T.reachable : T.unreachable} labelHidden />
                <span className="text-base font-medium">{p.label}</span>
                <span className="text-sm text-ink-muted">{p.model}</span>
                {p.sovereign && <Badge variant="accent">{T.sovereign}</Badge>}
              </li>
            ))}
          </ul>
        )}
      </Section>
      <Section variant="card" title={T.trust}>
        <Switch reversed label={T.alwaysAsk} description={T.alwaysAskText} checked disabled />
      </Section>
    </>
  );
}

export function PrivacySection() {
  // What credentials_backend answers: a keyring that does not answer is no protection.
  const store = useMagasinSecrets();
  const enMemoire = useMotDePasseEnMemoire();
  const session = useSessionIfAny();
  const label = store?.label.trim() ?? "";
  const name = label.charAt(0).toLocaleUpperCase("fr-FR") + label.slice(1);
  // A signed-in session says where its own password is, which may not be the store.
  const ligneSession =
    session?.status === "connected" && store !== null
      ? [{ label: T.sessionPassword, value: enMemoire || !store.available ? T.inSessionMemory : T.inStore(label) }]
      : [];
  const phrase = store === null ? null : !store.available ? T.privacyNoStore : enMemoire ? T.privacyMemory : T.privacyText;
  return (
    <>
      <SectionHeader title="Confidentialité et sécurité" />
      <Section variant="card" title={T.wherePassword}>
        <div className="flex flex-col gap-4">
          <KeyValueList
            labelWidth={180}
            items={[
              { label: T.store, value: store === null ? T.checking : store.available ? name : T.noStore },
              { label: T.protection, value: store === null ? T.checking : store.available ? T.protectedBySystem : T.notProtected },
              ...ligneSession,
              { label: T.appFiles, value: T.noPasswordInFiles },
            ]}
          />
          {phrase !== null && <p className="text-sm text-ink-muted">{phrase}</p>}
        </div>
      </Section>
    </>
  );
}
