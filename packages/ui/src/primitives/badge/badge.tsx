import type { ComponentPropsWithRef } from "react";
import { cn } from "../../utils/cn";

export type BadgeVariant = "neutral" | "accent" | "success" | "warning" | "danger" | "info";
export type BadgeSize = "sm" | "md";

const SOFT: Record<BadgeVariant, string> = {
  neutral: "bg-surface-active text-ink-muted",
  accent: "bg-accent-soft text-accent",
  success: "bg-success-500/15 text-success-600",
  warning: "bg-warning-500/15 text-warning-600",
  danger: "bg-danger-500/15 text-danger-600",
  info: "bg-info-500/15 text-info-600",
};

const SOLID: Record<BadgeVariant, string> = {
  neutral: "bg-ink-muted text-surface",
  accent: "bg-accent text-accent-ink",
  success: "bg-success-600 text-accent-ink",
  warning: "bg-warning-600 text-accent-ink",
  danger: "bg-danger-600 text-accent-ink",
  info: "bg-info-600 text-accent-ink",
};

const DOT: Record<BadgeVariant, string> = {
  neutral: "bg-ink-subtle",
  accent: "bg-accent",
  success: "bg-success-500",
  warning: "bg-warning-500",
  danger: "bg-danger-500",
  info: "bg-info-500",
};

const SIZE: Record<BadgeSize, string> = { sm: "h-4 px-1.5 text-2xs", md: "h-5 px-2 text-xs" };
const COUNT_SIZE: Record<BadgeSize, string> = { sm: "h-4 min-w-4 px-1 text-2xs", md: "h-5 min-w-5 px-1.5 text-2xs" };

export interface BadgeProps extends ComponentPropsWithRef<"span"> {
  variant?: BadgeVariant;
  size?: BadgeSize;
  /** A counter: nothing at 0 or less, "{max}+" beyond max. */
  count?: number;
  max?: number;
  dot?: boolean;
}

export function badgeCountText(count: number, max = 99): string | null {
  if (!(count > 0)) return null;
  return count > max ? `${max}+` : String(count);
}

export function Badge({ variant = "neutral", size = "md", count, max = 99, dot = false, className, children, ...rest }: BadgeProps) {
  if (count !== undefined) {
    const text = badgeCountText(count, max);
    if (text === null) return null;
    return (
      <span
        data-variant={variant}
        className={cn(
          "inline-flex shrink-0 items-center justify-center rounded-full font-semibold tabular-nums leading-none",
          SOLID[variant],
          COUNT_SIZE[size],
          className,
        )}
        {...rest}
      >
        {text}
      </span>
    );
  }
  return (
    <span
      data-variant={variant}
      className={cn(
        "inline-flex shrink-0 items-center gap-1.5 rounded-full font-medium whitespace-nowrap",
        SOFT[variant],
        SIZE[size],
        className,
      )}
      {...rest}
    >
      {dot && <span aria-hidden className={cn("size-1.5 rounded-full", DOT[variant])} />}
      {children}
    </span>
  );
}
