// The one surface for search and commands. Commands answer each keystroke locally; the other
// domains are searched 220 ms after the last one, and each new search aborts the previous, so
// that nothing stale comes back.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import {
  commandToHit,
  defaultCommands,
  findCommand,
  formatShortcut,
  searchCommands,
  type CommandDefinition,
  type CommandIntent,
} from "@norvel/core";
import type { SearchDomain, SearchHit, SearchResults } from "@norvel/types";
import { Button, cn, Icon, isIconName, Kbd, Spinner, type IconName } from "@norvel/ui";
import { askAi } from "../../app/ask-ai";
import { poserIntention } from "../../app/intentions";
import { sousGarde, useNavigation } from "../../app/navigation";
import { useConventions } from "../../app/platform";
import { useServices } from "../../app/services";
import { useSession } from "../../app/session";
import { useTheme } from "../../app/theme";
import { formatListDate } from "../../lib/format";
import { executeCommand } from "./commands";
import { Highlighted } from "./highlight";
import { readRecent, rememberRecent } from "./recent-store";

export const SEARCH_DEBOUNCE_MS = 220;
const PER_DOMAIN = 4;

const DOMAIN_ORDER: readonly Exclude<SearchDomain, "action">[] = ["email", "file", "contact", "event", "task", "document"];

export const DOMAIN_HEADINGS: Readonly<Record<SearchDomain, string>> = {
  action: "Actions",
  email: "Mails",
  file: "Fichiers",
  contact: "Contacts",
  event: "Événements",
  task: "Tâches",
  document: "Documents",
};

const DOMAIN_ICONS: Readonly<Record<SearchDomain, IconName>> = {
  action: "sparkles",
  email: "mail",
  file: "file",
  contact: "user",
  event: "calendar",
  task: "checkCircle",
  document: "fileText",
};

interface Row {
  readonly key: string;
  readonly hit: SearchHit;
  readonly command?: CommandDefinition;
}

interface Group {
  readonly heading: string;
  readonly rows: readonly Row[];
}

const commandRow = (command: CommandDefinition, score = 1): Row => ({ key: `cmd:${command.id}`, hit: commandToHit(command, score), command });

/** The groups shown for a text and the last search's results. */
export function paletteGroups(
  text: string,
  results: SearchResults | null,
  capabilities: ReadonlySet<string>,
  recent: readonly SearchHit[],
): Group[] {
  const options = { capabilities: capabilities as ReadonlySet<never> };
  if (text.trim() === "") {
    const groups: Group[] = [{ heading: "Actions rapides", rows: defaultCommands(options, 6).map((c) => commandRow(c)) }];
    if (recent.length > 0) groups.push({ heading: "Récents", rows: recent.map((hit) => ({ key: `recent:${hit.domain}:${hit.id}`, hit })) });
    return groups;
  }
  const groups: Group[] = [];
  const commands = searchCommands(text, options).slice(0, PER_DOMAIN);
  if (commands.length > 0) groups.push({ heading: "Actions", rows: commands.map(({ command, score }) => commandRow(command, score)) });
  for (const domain of DOMAIN_ORDER) {
    const hits = (results?.hits ?? []).filter((h) => h.domain === domain).slice(0, PER_DOMAIN);
    if (hits.length > 0) groups.push({ heading: DOMAIN_HEADINGS[domain], rows: hits.map((hit) => ({ key: `${domain}:${hit.id}`, hit })) });
  }
  return groups;
}

/** "Mails, Fichiers n’ont pas répondu à temps." */
export function degradedLine(degraded: readonly SearchDomain[]): string | null {
  if (degraded.length === 0) return null;
  const names = degraded.map((d) => DOMAIN_HEADINGS[d]).join(", ");
  return `${names}${degraded.length === 1 ? " n’a pas répondu à temps." : " n’ont pas répondu à temps."}`;
}

export interface CommandPaletteProps {
  readonly open: boolean;
  readonly onClose: () => void;
  /** Letters typed before the palette could take them (while its code was loading). */
  readonly initialText?: { readonly current: string };
  /** Where the focus goes back at closing; by default what had it at opening. */
  readonly returnFocus?: { readonly current: Element | null };
}

export function CommandPalette({ open, onClose, initialText, returnFocus }: CommandPaletteProps) {
  if (!open) return null;
  return <OpenPalette onClose={onClose} initialText={initialText} returnFocus={returnFocus} />;
}

function OpenPalette({
  onClose,
  initialText,
  returnFocus,
}: {
  onClose: () => void;
  initialText: { readonly current: string } | undefined;
  returnFocus: { readonly current: Element | null } | undefined;
}) {
  const services = useServices();
  const { primaryModifier } = useConventions();
  const { resolved, setPreference } = useTheme();
  const { signOut } = useSession();
  const navigate = useNavigation((s) => s.navigate);
  const toggleSidebar = useNavigation((s) => s.toggleSidebar);
  const setAssistantOpen = useNavigation((s) => s.setAssistantOpen);

  const [text, setText] = useState("");
  const [results, setResults] = useState<SearchResults | null>(null);
  const [searching, setSearching] = useState(false);
  const [active, setActive] = useState(0);
  // Read when the palette opens: it is mounted only while open.
  const [recent] = useState(() => readRecent().map((e) => e.hit));
  const input = useRef<HTMLInputElement>(null);
  const surface = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const pending = useRef<AbortController | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  // At once, not a frame later: someone chaining the shortcut and the search loses no letter.
  useLayoutEffect(() => {
    const previous = returnFocus?.current ?? document.activeElement;
    const field = input.current;
    field?.focus();
    field?.setSelectionRange(field.value.length, field.value.length);
    return () => {
      const now = document.activeElement;
      // The surface as it is when the palette closes, not as it was when it opened.
      // eslint-disable-next-line react-hooks/exhaustive-deps
      if (previous instanceof HTMLElement && previous.isConnected && (now === null || now === document.body || surface.current?.contains(now))) previous.focus();
    };
    // Once, when the palette opens: the focus to give back is the one of that moment.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const cancelPending = useCallback(() => {
    clearTimeout(timer.current);
    pending.current?.abort();
    pending.current = null;
  }, []);
  // Closing removes the palette; a search still running ends unseen.
  useEffect(() => cancelPending, [cancelPending]);

  const onTextChange = (value: string) => {
    setText(value);
    setActive(0);
    cancelPending();
    if (value.trim() === "") {
      setResults(null);
      setSearching(false);
      return;
    }
    setSearching(true);
    timer.current = setTimeout(() => {
      pending.current?.abort();
      const controller = new AbortController();
      pending.current = controller;
      // A domain slower than its limit still shows what it finds, while this search is the last one.
      const onLate = (late: SearchResults) => {
        if (!controller.signal.aborted) setResults(late);
      };
      void services.search.search({ text: value, limitPerDomain: PER_DOMAIN, signal: controller.signal, onLate }).then(
        (answer) => {
          if (controller.signal.aborted) return;
          // Kept: the next keystroke or the closing stops the domains still answering late.
          setSearching(false);
          setResults(answer.ok ? answer.value : null);
          setActive(0);
        },
        () => {
          if (controller.signal.aborted) return;
          pending.current = null;
          setSearching(false);
          setResults(null);
        },
      );
    }, SEARCH_DEBOUNCE_MS);
  };

  // Read when the palette is shown, not when it is rendered: React may hold a loaded palette back
  // for a moment while letters still arrive in the stand-in.
  useLayoutEffect(() => {
    const seeded = initialText?.current ?? "";
    if (seeded !== "") onTextChange(seeded);
    // Once, at the opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const groups = useMemo(() => paletteGroups(text, results, services.capabilities, recent), [text, results, services.capabilities, recent]);
  const rows = useMemo(() => groups.flatMap((g) => g.rows), [groups]);
  const activeIndex = rows.length === 0 ? -1 : Math.min(active, rows.length - 1);

  useLayoutEffect(() => {
    const row = list.current?.querySelector<HTMLElement>(`[data-index="${activeIndex}"]`);
    row?.scrollIntoView?.({ block: "nearest" });
  }, [activeIndex]);

  const dispatch = (intent: CommandIntent) => {
    if (intent === "theme.toggle") setPreference(resolved === "dark" ? "light" : "dark");
    else if (intent === "sidebar.toggle") toggleSidebar();
    else if (intent === "search.focus") input.current?.focus();
    // Through the session, never the auth service alone.
    else void signOut();
  };

  const openRow = (row: Row, keepOpen: boolean) => {
    if (row.hit.domain === "action") {
      // Looked up in the whole registry: a row is a command the registry knows.
      const command = row.command ?? findCommand(row.hit.id);
      if (command) executeCommand(command, { navigate, dispatch, openAssistant: () => setAssistantOpen(true) });
    } else {
      rememberRecent(row.hit);
      navigate(row.hit.target);
    }
    if (!keepOpen) onClose();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      onClose();
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (rows.length === 0) return;
      const step = event.key === "ArrowDown" ? 1 : -1;
      setActive((((activeIndex < 0 ? -1 : activeIndex) + step) % rows.length + rows.length) % rows.length);
    } else if (event.key === "Enter") {
      const row = rows[activeIndex];
      // With no row the text stays in front of the user.
      if (!row || event.nativeEvent.isComposing) return;
      event.preventDefault();
      openRow(row, event.ctrlKey || event.metaKey);
    } else if (event.key === "Tab") {
      const focusable = Array.from(surface.current?.querySelectorAll<HTMLElement>('input, button:not([disabled]), [tabindex="0"]') ?? []);
      const first = focusable[0];
      const last = focusable[focusable.length - 1];
      if (!first || !last) return;
      if (event.shiftKey && document.activeElement === first) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && document.activeElement === last) {
        event.preventDefault();
        first.focus();
      }
    }
  };

  const trimmed = text.trim();
  const noResult = trimmed !== "" && !searching && rows.length === 0;
  const degraded = trimmed !== "" ? degradedLine(results?.degraded ?? []) : null;
  let index = -1;

  return createPortal(
    <div className="fixed inset-0 z-50 flex justify-center">
      <div
        aria-hidden
        className="absolute inset-0 bg-overlay"
        style={{ animation: "norvel-fade-in var(--duration-fast) var(--ease-out-quint)" }}
        onPointerDown={onClose}
      />
      <div
        ref={surface}
        role="dialog"
        aria-modal="true"
        aria-label="Recherche et commandes"
        onKeyDown={onKeyDown}
        className="relative mt-[18vh] flex h-fit max-h-[64vh] w-[640px] max-w-[calc(100vw-2rem)] flex-col overflow-hidden rounded-xl border border-line bg-surface-raised text-ink shadow-xl"
        style={{ animation: "norvel-pop-in var(--duration-fast) var(--ease-out-quint)" }}
      >
        <div className="flex h-12 shrink-0 items-center gap-3 border-b border-line px-4">
          {searching ? <Spinner size="sm" label="Recherche en cours" /> : <Icon name="search" size={16} className="text-ink-subtle" />}
          <input
            ref={input}
            type="text"
            role="combobox"
            aria-expanded={rows.length > 0}
            aria-controls="palette-results"
            aria-activedescendant={activeIndex >= 0 ? `palette-row-${activeIndex}` : undefined}
            aria-autocomplete="list"
            aria-label="Rechercher"
            placeholder="Rechercher un fichier, un mail, un contact… ou lancer une action"
            value={text}
            onChange={(e) => onTextChange(e.target.value)}
            className="h-full min-w-0 flex-1 bg-transparent text-md outline-none"
            autoComplete="off"
            spellCheck={false}
          />
        </div>
        {/* A Tab stop of its own: the results beyond its height are reached from the keyboard too. */}
        <div ref={list} tabIndex={0} className="min-h-0 flex-1 overflow-y-auto p-2">
          {/* Options and their groups alone: the block without result and its buttons come after. */}
          <div id="palette-results" role="listbox" aria-label="Résultats">
            {groups.map((group) => (
              <div key={group.heading} role="group" aria-label={group.heading} className="mb-1">
                <p className="px-2 pt-2 pb-1 text-2xs font-semibold tracking-wider text-ink-subtle uppercase">{group.heading}</p>
                {group.rows.map((row) => {
                  index += 1;
                  const i = index;
                  const selected = i === activeIndex;
                  const icon = row.hit.icon && isIconName(row.hit.icon) ? row.hit.icon : DOMAIN_ICONS[row.hit.domain];
                  const aside = row.command?.shortcut
                    ? formatShortcut(row.command.shortcut, primaryModifier)
                    : row.hit.date && row.hit.domain !== "action"
                      ? formatListDate(row.hit.date)
                      : null;
                  return (
                    <div
                      key={row.key}
                      id={`palette-row-${i}`}
                      data-index={i}
                      role="option"
                      aria-selected={selected}
                      onMouseMove={() => {
                        if (!selected) setActive(i);
                      }}
                      onClick={(e) => openRow(row, e.ctrlKey || e.metaKey)}
                      className={cn("flex h-11 cursor-pointer items-center gap-3 rounded-md px-2", selected && "bg-surface-selected")}
                    >
                      <Icon name={icon} size={16} className="shrink-0 text-ink-muted" />
                      <span className="min-w-0 flex-1">
                        <span className="block truncate text-base">
                          <Highlighted text={row.hit.title} needle={trimmed} />
                        </span>
                        {row.hit.subtitle && (
                          <span className="block truncate text-xs text-ink-subtle">
                            <Highlighted text={row.hit.subtitle} needle={trimmed} />
                          </span>
                        )}
                      </span>
                      {aside && (row.command?.shortcut ? <Kbd keys={aside} size="sm" /> : <span className="shrink-0 text-xs text-ink-subtle">{aside}</span>)}
                    </div>
                  );
                })}
              </div>
            ))}
          </div>
          {noResult && (
            <div className="flex flex-col items-center gap-2 px-6 py-8 text-center">
              <p className="text-base text-ink">{`Aucun résultat pour « ${trimmed} ».`}</p>
              <p className="text-sm text-ink-muted">Vous pouvez tout de même écrire un message ou demander à NorvelIA.</p>
              <div className="mt-2 flex gap-2">
                <Button
                  variant="secondary"
                  size="sm"
                  onClick={() => {
                    onClose();
                    sousGarde(() => {
                      poserIntention({ type: "mail.compose" });
                      navigate({ module: "mail" });
                    });
                  }}
                >
                  Nouveau message
                </Button>
                <Button
                  size="sm"
                  onClick={() => {
                    askAi(trimmed);
                    onClose();
                  }}
                >
                  Demander à NorvelIA
                </Button>
              </div>
            </div>
          )}
          {degraded && <p className="px-2 py-2 text-xs text-warning-600">{degraded}</p>}
        </div>
        <div className="flex shrink-0 items-center gap-4 border-t border-line px-4 py-2 text-xs text-ink-subtle">
          <span className="flex items-center gap-1.5">
            <Kbd keys="↑↓" size="sm" /> parcourir
          </span>
          <span className="flex items-center gap-1.5">
            <Kbd keys="Entrée" size="sm" /> ouvrir
          </span>
          <span className="flex items-center gap-1.5">
            <Kbd keys={`${primaryModifier}+Entrée`} size="sm" /> ouvrir sans fermer
          </span>
          <span className="flex items-center gap-1.5">
            <Kbd keys="Échap" size="sm" /> fermer
          </span>
        </div>
      </div>
    </div>,
    document.body,
  );
}
