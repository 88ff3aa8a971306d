import type { ComponentPropsWithRef } from "react";
import { cn } from "../../utils/cn";

export interface SeparatorProps extends Omit<ComponentPropsWithRef<"div">, "children"> {
  orientation?: "horizontal" | "vertical";
  /** Horizontal only: a small upper-case text between two lines. */
  label?: string;
  inset?: boolean;
}

export function Separator({ orientation = "horizontal", label, inset = false, className, ...rest }: SeparatorProps) {
  if (orientation === "vertical") {
    return (
      <div
        role="separator"
        aria-orientation="vertical"
        className={cn("w-px shrink-0 self-stretch bg-line", inset && "my-1.5", className)}
        {...rest}
      />
    );
  }
  if (label) {
    return (
      <div
        role="separator"
        aria-orientation="horizontal"
        aria-label={label}
        className={cn("flex items-center gap-3", inset && "mx-3", className)}
        {...rest}
      >
        <span className="h-px flex-1 bg-line" />
        <span className="text-2xs font-semibold tracking-wider text-ink-subtle uppercase">{label}</span>
        <span className="h-px flex-1 bg-line" />
      </div>
    );
  }
  return (
    <div
      role="separator"
      aria-orientation="horizontal"
      className={cn("h-px shrink-0 bg-line", inset && "mx-3", className)}
      {...rest}
    />
  );
}
