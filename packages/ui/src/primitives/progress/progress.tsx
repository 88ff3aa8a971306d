import { useEffect, type ComponentPropsWithRef } from "react";
import { cn } from "../../utils/cn";
import { ensureExtraKeyframes } from "../../utils/keyframes";

export type ProgressTone = "accent" | "success" | "danger";

const TONE: Record<ProgressTone, string> = { accent: "bg-accent", success: "bg-success-500", danger: "bg-danger-500" };
const SIZE = { sm: "h-1", md: "h-1.5" } as const;

export interface ProgressProps extends Omit<ComponentPropsWithRef<"div">, "children"> {
  /** Absent: indeterminate. */
  value?: number;
  max?: number;
  size?: keyof typeof SIZE;
  tone?: ProgressTone;
  label?: string;
}

export function progressRatio(value: number, max: number): number {
  // A zero or broken maximum shows an empty bar rather than NaN.
  if (!(max > 0) || !Number.isFinite(value)) return 0;
  return Math.min(1, Math.max(0, value / max));
}

export function Progress({ value, max = 100, size = "md", tone = "accent", label, className, ...rest }: ProgressProps) {
  const indeterminate = value === undefined;
  useEffect(() => {
    if (indeterminate) ensureExtraKeyframes();
  }, [indeterminate]);
  return (
    <div
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={max}
      aria-valuenow={indeterminate ? undefined : value}
      data-state={indeterminate ? "indeterminate" : "determinate"}
      className={cn("relative w-full overflow-hidden rounded-full bg-surface-active", SIZE[size], className)}
      {...rest}
    >
      {indeterminate ? (
        <div
          className={cn("absolute inset-y-0 left-0 w-2/5 rounded-full", TONE[tone])}
          style={{ animation: "norvel-progress-indeterminate 1.4s var(--ease-in-out-quad) infinite" }}
        />
      ) : (
        <div
          className={cn("h-full rounded-full transition-[width] duration-(--duration-normal)", TONE[tone])}
          style={{ width: `${progressRatio(value, max) * 100}%` }}
        />
      )}
    </div>
  );
}
