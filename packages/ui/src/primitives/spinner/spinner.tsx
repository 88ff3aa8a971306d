import type { ComponentPropsWithRef } from "react";
import { cn } from "../../utils/cn";

export type SpinnerSize = "xs" | "sm" | "md" | "lg";

const SIZE: Record<SpinnerSize, number> = { xs: 12, sm: 14, md: 16, lg: 24 };

export interface SpinnerProps extends Omit<ComponentPropsWithRef<"span">, "children"> {
  size?: SpinnerSize;
  label?: string;
}

export function Spinner({ size = "md", label = "Chargement en cours", className, ...rest }: SpinnerProps) {
  const px = SIZE[size];
  return (
    <span role="status" aria-label={label} className={cn("inline-flex shrink-0 text-current", className)} {...rest}>
      <svg
        width={px}
        height={px}
        viewBox="0 0 24 24"
        fill="none"
        aria-hidden
        focusable="false"
        className="animate-spin"
      >
        <circle cx="12" cy="12" r="9" stroke="currentColor" strokeOpacity="0.2" strokeWidth="2.5" />
        <path d="M21 12a9 9 0 0 0-9-9" stroke="currentColor" strokeWidth="2.5" strokeLinecap="round" />
      </svg>
    </span>
  );
}
