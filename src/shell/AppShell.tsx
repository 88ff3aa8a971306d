// The application's frame: bars, content area, the assistant's dock and the palette. It knows no
// module: the module table does. Mounted with a session, unmounted at sign-out, and with it go
// the native listeners, the shortcuts and the palette.
import { lazy, Suspense, useCallback, useMemo, useRef, useState } from "react";
import type { ModuleId } from "@norvel/types";
import { LoadingState } from "@norvel/ui";
import { askAi } from "../app/ask-ai";
import { AvisReglages } from "../app/AvisReglages";
import { BandeauMiseAJour } from "../app/BandeauMiseAJour";
import { AvisSession } from "../app/session/AvisSession";
import { MailAccountsProvider } from "../app/mail-accounts";
import { SynchroProvider } from "../app/synchro-moteur";
import { UploadsProvider } from "../app/uploads";
import { FileDeposit } from "../modules/cloud/FileDeposit";
import { poserIntention, type Intention } from "../app/intentions";
import { sousGarde, useNavigation } from "../app/navigation";
import { usePlatform } from "../app/platform";
import { frameShortcuts, useShortcuts } from "../app/shortcuts";
import { AssistantDock } from "./AssistantDock";
import { BarreOnglets } from "./BarreOnglets";
import { ContentArea } from "./ContentArea";
import { DemoBanner } from "./DemoBanner";
import { ErrorBoundary } from "./ErrorBoundary";
import { useModuleTable } from "./modules";
import { PaletteSeed } from "./PaletteSeed";
import { Sidebar } from "./Sidebar";
import { TitleBar } from "./TitleBar";
import { useNativeEvents } from "./useNativeEvents";

export { askAi };

// Loaded at first use: only the frame and the home page are part of the start.
const CommandPalette = lazy(() => import("../modules/search/CommandPalette").then((m) => ({ default: m.CommandPalette })));
const AssistantPanel = lazy(() => import("../modules/ai/AssistantPanel").then((m) => ({ default: m.AssistantPanel })));

/**
 * Sets a module's intention, then goes there; the module takes it when it mounts. Both wait for
 * the screen's guards, so that a move the user declines leaves no intention behind.
 */
function intendAndGo(intention: Intention, module: ModuleId): void {
  sousGarde(() => {
    poserIntention(intention);
    useNavigation.getState().navigate({ module });
  });
}

/** The frame under the queue of uploads, the mailboxes and the folder synchronisation, which outlive any module. */
export function AppShell() {
  return (
    <UploadsProvider>
      <MailAccountsProvider>
        <SynchroProvider>
          <Frame />
        </SynchroProvider>
      </MailAccountsProvider>
    </UploadsProvider>
  );
}

function Frame() {
  const platform = usePlatform();
  const table = useModuleTable();
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [bannerDismissed, setBannerDismissed] = useState(false);
  const phone = platform.info.id === "android";

  // What was typed while the palette's code was loading.
  const paletteSeed = useRef("");
  // Where the focus goes back when the palette closes.
  const paletteReturn = useRef<Element | null>(null);
  const openPalette = useCallback(() => {
    setPaletteOpen((open) => {
      if (!open) paletteReturn.current = document.activeElement;
      return true;
    });
  }, []);
  const closePalette = useCallback(() => {
    paletteSeed.current = "";
    setPaletteOpen(false);
  }, []);

  const onTrayAction = useCallback((action: string) => {
    if (action === "new_mail") intendAndGo({ type: "mail.compose" }, "mail");
    else if (action === "new_task") intendAndGo({ type: "tasks.new" }, "tasks");
    else if (action === "search") openPalette();
  }, [openPalette]);
  // The native side has already hidden the window (or is quitting); there is nothing to do.
  const onCloseRequested = useCallback(() => undefined, []);
  useNativeEvents({ onTrayAction, onCloseRequested });

  const shortcuts = useMemo(() => {
    const nav = () => useNavigation.getState();
    return frameShortcuts({
      openPalette,
      toggleAssistant: () => nav().setAssistantOpen(!nav().assistantOpen),
      toggleSidebar: () => nav().toggleSidebar(),
      goTo: (module) => {
        if (table[module] !== undefined) nav().navigate({ module });
      },
      composeMail: () => intendAndGo({ type: "mail.compose" }, "mail"),
      newTask: () => intendAndGo({ type: "tasks.new" }, "tasks"),
      newEvent: () => intendAndGo({ type: "calendar.new" }, "calendar"),
      goBack: () => nav().goBack(),
      goForward: () => nav().goForward(),
      askAssistant: () => askAi(""),
    });
  }, [openPalette, table]);
  useShortcuts(shortcuts, platform.info.id === "macos");

  const content = <ContentArea />;
  if (phone) {
    return (
      <div className="flex h-full flex-col bg-canvas pt-[env(safe-area-inset-top)]">
        <DemoBanner dismissed={bannerDismissed} onDismiss={() => setBannerDismissed(true)} />
        <BandeauMiseAJour />
        <AvisSession />
        <AvisReglages />
        {content}
        <FileDeposit />
        <BarreOnglets />
      </div>
    );
  }
  return (
    <div className="flex h-full flex-col bg-canvas">
      <TitleBar onOpenPalette={openPalette} />
      <DemoBanner dismissed={bannerDismissed} onDismiss={() => setBannerDismissed(true)} />
      <BandeauMiseAJour />
      <AvisSession />
      <AvisReglages />
      <div className="flex min-h-0 flex-1">
        <Sidebar />
        <div className="flex min-h-0 min-w-0 flex-1 flex-col">
          {content}
          <FileDeposit />
        </div>
        <AssistantDock>
          <ErrorBoundary label="NorvelIA">
            <Suspense fallback={<LoadingState variant="detail" label="Ouverture de NorvelIA…" />}>
              <AssistantPanel />
            </Suspense>
          </ErrorBoundary>
        </AssistantDock>
      </div>
      {paletteOpen && (
        <Suspense fallback={<PaletteSeed seed={paletteSeed} onClose={closePalette} />}>
          <CommandPalette open onClose={closePalette} initialText={paletteSeed} returnFocus={paletteReturn} />
        </Suspense>
      )}
    </div>
  );
}
