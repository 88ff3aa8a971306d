// The window has no native decorations: this bar carries the identity, the global search and
// the window buttons. The whole bar moves the window; its controls sit in no-drag areas.
import { useEffect, useState } from "react";
import { cn, dragRegionProps, Icon, IconButton, Kbd, noDragProps } from "@norvel/ui";
import { useNavigation } from "../app/navigation";
import { useAccelerator, useConventions, usePlatform } from "../app/platform";
import { Monogram } from "./Monogram";

export interface TitleBarProps {
  readonly onOpenPalette: () => void;
}

function WindowButtons() {
  const { window: win } = usePlatform();
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    let alive = true;
    win.isMaximized().then(
      (value) => {
        if (alive) setMaximized(value);
      },
      () => undefined,
    );
    const stop = win.onMaximizeChange((value) => setMaximized(value));
    return () => {
      alive = false;
      stop();
    };
  }, [win]);
  const button = "flex h-full w-[46px] items-center justify-center text-ink-muted transition-colors duration-(--duration-fast)";
  return (
    <div {...noDragProps("flex h-full")}>
      <button type="button" aria-label="Réduire" className={cn(button, "hover:bg-surface-hover hover:text-ink")} onClick={() => void win.minimize().catch(() => undefined)}>
        <Icon name="minus" size={16} />
      </button>
      <button
        type="button"
        aria-label={maximized ? "Restaurer" : "Agrandir"}
        className={cn(button, "hover:bg-surface-hover hover:text-ink")}
        onClick={() => void win.toggleMaximize().catch(() => undefined)}
      >
        <Icon name={maximized ? "copy" : "maximize"} size={14} />
      </button>
      <button type="button" aria-label="Fermer" className={cn(button, "hover:bg-danger-600 hover:text-white")} onClick={() => void win.close().catch(() => undefined)}>
        <Icon name="x" size={16} />
      </button>
    </div>
  );
}

/** The bar itself, moving the window, with the program's name at its start. */
function Barre({ nameClassName, children }: { nameClassName: string; children?: React.ReactNode }) {
  const { windowControls } = useConventions();
  return (
    <header {...dragRegionProps("flex h-titlebar shrink-0 items-center border-b border-line bg-surface-sunken", windowControls === "left" && "pl-[78px]")}>
      <div className={cn("flex items-center gap-2 px-3", nameClassName)}>
        <Monogram size={20} />
        <span className="text-xs font-semibold tracking-[0.18em] text-ink-muted uppercase">NorvelSuite</span>
      </div>
      {children}
      {windowControls === "right" && <WindowButtons />}
    </header>
  );
}

/** Before a session (sign-in, resuming): the name and the window buttons. */
export function BarreFenetreSeule() {
  return <Barre nameClassName="min-w-0 flex-1" />;
}

export function TitleBar({ onOpenPalette }: TitleBarProps) {
  const canGoBack = useNavigation((s) => s.past.length > 0);
  const canGoForward = useNavigation((s) => s.future.length > 0);
  const goBack = useNavigation((s) => s.goBack);
  const goForward = useNavigation((s) => s.goForward);
  const assistantOpen = useNavigation((s) => s.assistantOpen);
  const setAssistantOpen = useNavigation((s) => s.setAssistantOpen);
  const searchKeys = useAccelerator("mod+K");
  return (
    <Barre nameClassName="w-60 shrink-0">
      <div className="flex min-w-0 flex-1 justify-center px-2">
        <button
          type="button"
          // Named by what it shows (the words and the keys), so that a user saying what they see reaches it.
          aria-keyshortcuts={searchKeys.replace(/Ctrl/g, "Control").replace(/Cmd/g, "Meta")}
          {...noDragProps(
            "flex h-7 w-[420px] max-w-full items-center gap-2 rounded-md border border-line bg-surface px-2.5 text-sm text-ink-subtle shadow-xs hover:border-line-strong hover:text-ink-muted",
          )}
          onClick={onOpenPalette}
        >
          <Icon name="search" size={14} />
          <span className="flex-1 truncate text-left">Rechercher dans NorvelSuite</span>
          <Kbd keys={searchKeys} size="sm" />
        </button>
      </div>
      <div {...noDragProps("flex h-full items-center gap-0.5 px-2")}>
        <IconButton label="Précédent" icon={<Icon name="arrowLeft" />} size="sm" disabled={!canGoBack} onClick={goBack} tooltip />
        <IconButton label="Suivant" icon={<Icon name="arrowRight" />} size="sm" disabled={!canGoForward} onClick={goForward} tooltip />
        <IconButton
          label={assistantOpen ? "Fermer NorvelIA" : "Ouvrir NorvelIA"}
          icon={<Icon name="sparkles" />}
          size="sm"
          active={assistantOpen}
          onClick={() => setAssistantOpen(!assistantOpen)}
          tooltip
        />
      </div>
    </Barre>
  );
}
