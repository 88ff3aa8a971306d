import type { ComponentPropsWithRef } from "react";
import { cn } from "../../utils/cn";

export type StatusTone = "neutral" | "success" | "warning" | "danger" | "info" | "accent";

const TONE: Record<StatusTone, string> = {
  neutral: "bg-ink-subtle",
  success: "bg-success-500",
  warning: "bg-warning-500",
  danger: "bg-danger-500",
  info: "bg-info-500",
  accent: "bg-accent",
};

export interface StatusDotProps extends Omit<ComponentPropsWithRef<"span">, "children"> {
  tone: StatusTone;
  /** Always given: a colour alone carries no information. */
  label: string;
  /** Kept for screen readers and as the tooltip. */
  labelHidden?: boolean;
  /** Only for states really in progress (synchronising, sending). */
  pulse?: boolean;
}

export function StatusDot({ tone, label, labelHidden = false, pulse = false, className, ...rest }: StatusDotProps) {
  return (
    <span
      data-tone={tone}
      title={labelHidden ? label : undefined}
      className={cn("inline-flex items-center gap-1.5 text-sm text-ink-muted", className)}
      {...rest}
    >
      <span aria-hidden className={cn("size-2 shrink-0 rounded-full", TONE[tone], pulse && "animate-pulse")} />
      <span className={labelHidden ? "sr-only" : undefined}>{label}</span>
    </span>
  );
}
