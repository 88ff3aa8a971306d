import type { ComponentPropsWithRef, CSSProperties } from "react";
import { cn } from "../../utils/cn";

export interface SkeletonProps extends Omit<ComponentPropsWithRef<"div">, "children"> {
  shape?: "block" | "text" | "circle";
  width?: number | string;
  height?: number | string;
  lines?: number;
}

const BASE = "animate-pulse bg-surface-active";

export function Skeleton({ shape = "block", width, height, lines = 1, className, style, ...rest }: SkeletonProps) {
  const size: CSSProperties = { width, height, ...style };
  if (shape === "text" && lines > 1) {
    return (
      <div aria-hidden className={cn("flex flex-col gap-2", className)} style={{ width, ...style }} {...rest}>
        {Array.from({ length: lines }, (_, i) => (
          <div key={i} className={cn(BASE, "h-3 rounded-xs", i === lines - 1 ? "w-3/5" : "w-full")} style={{ height }} />
        ))}
      </div>
    );
  }
  return (
    <div
      aria-hidden
      className={cn(
        BASE,
        shape === "circle" ? "size-8 rounded-full" : shape === "text" ? "h-3 w-full rounded-xs" : "h-16 w-full rounded-md",
        className,
      )}
      style={size}
      {...rest}
    />
  );
}
