// The frame's keyboard shortcuts: one key-down listener for every binding, so that their
// priority reads in one place. The first binding that applies runs; the others are skipped.
import { useEffect, useLayoutEffect, useRef } from "react";

export interface ShortcutBinding {
  /** Keys joined by "+": "mod+k", "mod+shift+m", "/". */
  readonly combo: string;
  readonly handler: (event: KeyboardEvent) => void;
  /** Also works while typing in a field. */
  readonly allowInInput?: boolean;
  /** False disables it. */
  readonly enabled?: boolean;
  /**
   * Also acts while a modal dialog is open. Only moves (another screen, another request, the
   * palette) do: they ask the dialog first, through the screen's guards. Everything else would act
   * on the frame behind it.
   */
  readonly overModal?: boolean;
}

type KeyEventLike = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey">;

const NON_TEXT_INPUTS = new Set(["button", "checkbox", "color", "file", "hidden", "image", "radio", "range", "reset", "submit"]);

/** A text input, text area, select or editable element: where keys are typing. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (typeof Element === "undefined" || !(target instanceof Element)) return false;
  if (target instanceof HTMLInputElement) return !NON_TEXT_INPUTS.has(target.type);
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  return target instanceof HTMLElement && target.isContentEditable;
}

export function matchesCombo(combo: string, event: KeyEventLike, isMac: boolean): boolean {
  const parts = combo.toLowerCase().split("+");
  const key = parts[parts.length - 1] ?? "";
  const modifiers = new Set(parts.slice(0, -1));
  const wantMod = modifiers.has("mod");
  const wantCtrl = modifiers.has("ctrl");
  const modPressed = isMac ? event.metaKey : event.ctrlKey;
  // Elsewhere than macOS "ctrl" and "mod" are the same key: a "ctrl" combo may hold it.
  if (modPressed !== wantMod && !(modPressed && wantCtrl && !isMac)) return false;
  if (wantCtrl && !event.ctrlKey) return false;
  if (event.shiftKey !== modifiers.has("shift") || event.altKey !== modifiers.has("alt")) return false;
  if (event.key.toLowerCase() === key) return true;
  // A French keyboard gives the digits only with Shift: the physical key row counts too.
  return /^[0-9]$/.test(key) && event.code === `Digit${key}`;
}

/** Whether a modal dialog (the kit's, the palette) is open: the frame behind it is out of reach. */
export function modalOpen(): boolean {
  return typeof document !== "undefined" && document.querySelector('[aria-modal="true"]') !== null;
}

/** Installs the bindings on the window while the component is mounted; `isMac` picks the command key. */
export function useShortcuts(bindings: readonly ShortcutBinding[], isMac: boolean): void {
  const latest = useRef({ bindings, isMac });
  useLayoutEffect(() => {
    latest.current = { bindings, isMac };
  });
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const { bindings: current, isMac: mac } = latest.current;
      const typing = isTypingTarget(event.target);
      const modal = modalOpen();
      for (const binding of current) {
        if (binding.enabled === false) continue;
        if (typing && !binding.allowInInput) continue;
        if (modal && !binding.overModal) continue;
        if (!matchesCombo(binding.combo, event, mac)) continue;
        event.preventDefault();
        binding.handler(event);
        return;
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}

export interface FrameShortcutActions {
  openPalette(): void;
  toggleAssistant(): void;
  toggleSidebar(): void;
  goTo(module: "home" | "mail" | "cloud" | "calendar" | "tasks" | "contacts" | "settings"): void;
  composeMail(): void;
  newTask(): void;
  newEvent(): void;
  goBack(): void;
  goForward(): void;
  askAssistant(): void;
}

const NUMBERED = ["home", "mail", "cloud", "calendar", "tasks", "contacts"] as const;

/** The frame's table, in its order of priority. */
export function frameShortcuts(actions: FrameShortcutActions): ShortcutBinding[] {
  return [
    { combo: "mod+k", handler: () => actions.openPalette(), allowInInput: true, overModal: true },
    { combo: "mod+shift+a", handler: () => actions.toggleAssistant() },
    { combo: "mod+b", handler: () => actions.toggleSidebar() },
    ...NUMBERED.map((module, i) => ({ combo: `mod+${i + 1}`, handler: () => actions.goTo(module), overModal: true })),
    { combo: "mod+,", handler: () => actions.goTo("settings"), overModal: true },
    { combo: "mod+shift+n", handler: () => actions.composeMail(), overModal: true },
    { combo: "mod+shift+t", handler: () => actions.newTask(), overModal: true },
    { combo: "mod+shift+e", handler: () => actions.newEvent(), overModal: true },
    { combo: "alt+arrowleft", handler: () => actions.goBack(), overModal: true },
    { combo: "alt+arrowright", handler: () => actions.goForward(), overModal: true },
    { combo: "mod+shift+i", handler: () => actions.askAssistant() },
  ];
}
