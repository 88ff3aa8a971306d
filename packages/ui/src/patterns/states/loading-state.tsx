import { cn } from "../../utils/cn";
import { Skeleton } from "../../primitives/skeleton";

export interface LoadingStateProps {
  variant?: "list" | "page" | "detail";
  rows?: number;
  /** Read by assistive technology only. */
  label?: string;
  className?: string;
}

function ListRows({ rows }: { rows: number }) {
  return (
    <div className="flex flex-col">
      {Array.from({ length: rows }, (_, i) => (
        <div
          key={i}
          data-skeleton-row=""
          className="flex items-center gap-3 px-4"
          // The row-height token itself: the placeholder matches the density of the real list.
          style={{ height: "calc(var(--norvel-row-height) + 1.125rem)" }}
        >
          <Skeleton shape="circle" className="size-7" />
          <div className="flex min-w-0 flex-1 flex-col gap-1.5">
            <Skeleton shape="text" className={(i + 1) % 3 === 0 ? "w-1/2" : "w-2/3"} />
            <Skeleton shape="text" className={cn("h-2.5", i % 2 === 0 ? "w-4/5" : "w-3/5")} />
          </div>
          <Skeleton shape="text" className="h-2.5 w-10" />
        </div>
      ))}
    </div>
  );
}

export function LoadingState({ variant = "list", rows = 8, label = "Chargement…", className }: LoadingStateProps) {
  return (
    <div role="status" aria-busy="true" aria-live="polite" className={cn("w-full", className)}>
      <span className="sr-only">{label}</span>
      {variant === "list" && <ListRows rows={rows} />}
      {variant === "page" && (
        <div className="flex flex-col gap-4 p-5">
          <Skeleton shape="text" className="h-5 w-1/3" />
          <Skeleton shape="text" className="w-1/2" />
          <div className="grid grid-cols-2 gap-4">
            {Array.from({ length: 4 }, (_, i) => (
              <Skeleton key={i} className="h-24" />
            ))}
          </div>
          <Skeleton shape="text" lines={Math.max(3, rows - 4)} />
        </div>
      )}
      {variant === "detail" && (
        <div className="flex flex-col gap-4 p-5">
          <Skeleton shape="text" className="h-5 w-2/5" />
          <div className="flex flex-col gap-2.5">
            {Array.from({ length: 4 }, (_, i) => (
              <div key={i} className="flex gap-4">
                <Skeleton shape="text" className="w-24" />
                <Skeleton shape="text" className="w-1/2" />
              </div>
            ))}
          </div>
          <Skeleton shape="text" lines={Math.max(3, rows - 5)} />
        </div>
      )}
    </div>
  );
}
