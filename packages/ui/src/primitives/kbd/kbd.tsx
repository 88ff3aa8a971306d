import type { ComponentPropsWithRef } from "react";
import { cn } from "../../utils/cn";

// The kit never guesses the platform: the caller writes Ctrl or Cmd itself.
const KEY_NAMES: Readonly<Record<string, string>> = {
  arrowup: "↑",
  arrowdown: "↓",
  arrowleft: "←",
  arrowright: "→",
  enter: "↵",
  return: "↵",
  escape: "Échap",
  esc: "Échap",
  backspace: "⌫",
  delete: "Suppr",
  space: "Espace",
  tab: "Tab",
  cmd: "⌘",
  meta: "⌘",
  shift: "⇧",
  alt: "Alt",
  option: "⌥",
  ctrl: "Ctrl",
  control: "Ctrl",
  plus: "+",
};

/** "Ctrl+Shift+K" → ["Ctrl", "⇧", "K"]; a trailing "+" is the plus key itself ("Ctrl++"). */
export function splitAccelerator(keys: string): string[] {
  return keys
    .split(/\+(?=.)/u)
    .map((k) => k.trim())
    .filter((k) => k.length > 0)
    .map((k) => KEY_NAMES[k.toLowerCase()] ?? (Array.from(k).length === 1 ? k.toLocaleUpperCase("fr-FR") : k));
}

export type KbdSize = "sm" | "md";

const SIZE: Record<KbdSize, string> = {
  sm: "h-4 min-w-4 px-1 text-2xs",
  md: "h-5 min-w-5 px-1.5 text-xs",
};

export interface KbdProps extends Omit<ComponentPropsWithRef<"kbd">, "children"> {
  keys: string;
  size?: KbdSize;
  showSeparator?: boolean;
}

export function Kbd({ keys, size = "md", showSeparator = false, className, ...rest }: KbdProps) {
  const parts = splitAccelerator(keys);
  return (
    <kbd className={cn("inline-flex items-center gap-0.5 font-sans", className)} {...rest}>
      <span className="sr-only">{parts.join(" plus ")}</span>
      {parts.map((part, i) => (
        <span key={i} aria-hidden className="inline-flex items-center gap-0.5">
          {showSeparator && i > 0 && <span className="text-2xs text-ink-subtle">+</span>}
          <span
            className={cn(
              "inline-flex items-center justify-center rounded-xs border border-line bg-surface-sunken font-medium text-ink-muted",
              SIZE[size],
            )}
          >
            {part}
          </span>
        </span>
      ))}
    </kbd>
  );
}
