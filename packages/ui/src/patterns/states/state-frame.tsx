import type { ReactNode } from "react";
import { cn } from "../../utils/cn";

// Automatic vertical margins inside a scrolling box: in a pane too short for the card, the
// content scrolls instead of being cut at the top (as plain centring would do).
export function StateFrame({
  compact,
  className,
  children,
  ...aria
}: {
  compact: boolean;
  className?: string;
  children: ReactNode;
  role?: string;
}) {
  return (
    <div className={cn("flex h-full w-full overflow-auto", className)} {...aria}>
      <div className={cn("m-auto flex max-w-md flex-col items-center px-6 text-center", compact ? "py-8" : "py-16")}>
        {children}
      </div>
    </div>
  );
}
