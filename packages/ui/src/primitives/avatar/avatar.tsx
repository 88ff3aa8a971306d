import { useState, type ComponentPropsWithRef, type ReactNode } from "react";
import { cn } from "../../utils/cn";

export type AvatarSize = "xs" | "sm" | "md" | "lg";

const SIZE: Record<AvatarSize, string> = {
  xs: "size-5 text-[0.5625rem]",
  sm: "size-6 text-2xs",
  md: "size-8 text-xs",
  lg: "size-10 text-sm",
};

// Six tones from the tokens and status colours, so a person keeps one colour everywhere.
const TONES = [
  "bg-accent-soft text-accent",
  "bg-info-500/15 text-info-600",
  "bg-success-500/15 text-success-600",
  "bg-warning-500/15 text-warning-600",
  "bg-danger-500/15 text-danger-600",
  "bg-surface-active text-ink-muted",
] as const;

/** h = h × 31 + code unit, unsigned 32-bit; the tone is h mod 6. */
export function avatarTone(name: string): number {
  let h = 0;
  for (let i = 0; i < name.length; i += 1) h = (Math.imul(h, 31) + name.charCodeAt(i)) >>> 0;
  return h % TONES.length;
}

const WORD_BREAK = /[\s'’\-_.]+/u;

/** First letters of the first two words, or the first two letters of a single word; "?" for none. */
export function initialsFromName(name: string): string {
  const words = name.split(WORD_BREAK).filter((w) => w.length > 0);
  const [first, second] = words;
  if (first === undefined) return "?";
  const initials = second === undefined ? Array.from(first).slice(0, 2).join("") : `${Array.from(first)[0]}${Array.from(second)[0]}`;
  return initials.toLocaleUpperCase("fr-FR");
}

export interface AvatarProps extends Omit<ComponentPropsWithRef<"span">, "children"> {
  name: string;
  src?: string;
  size?: AvatarSize;
  square?: boolean;
  badge?: ReactNode;
  /**
   * Beside the name written out (a row, a message's header): the picture says nothing more, and
   * its name (its hidden text, its tooltip) would be read twice, once more than it is seen.
   */
  decorative?: boolean;
}

export function Avatar({ name, src, size = "md", square = false, badge, decorative = false, className, ...rest }: AvatarProps) {
  const [failedSrc, setFailedSrc] = useState<string | null>(null);
  const showImage = src !== undefined && src !== "" && failedSrc !== src;
  return (
    <span
      title={decorative ? undefined : name}
      className={cn("relative inline-flex shrink-0 select-none", SIZE[size], className)}
      {...rest}
    >
      <span
        className={cn(
          "flex size-full items-center justify-center overflow-hidden font-semibold",
          square ? "rounded-md" : "rounded-full",
          !showImage && TONES[avatarTone(name)],
        )}
      >
        {showImage ? (
          <img src={src} alt="" className="size-full object-cover" onError={() => setFailedSrc(src)} draggable={false} />
        ) : (
          // Drawn by the style sheet, not written: a button holding an avatar is named by who it is
          // ("Compte de Julien Marchal"), and its initials are no text its name should hold.
          <span aria-hidden data-initiales={initialsFromName(name)} className="before:content-[attr(data-initiales)]" />
        )}
      </span>
      {!decorative && <span className="sr-only">{name}</span>}
      {badge !== undefined && <span className="absolute -right-0.5 -bottom-0.5 flex">{badge}</span>}
    </span>
  );
}
