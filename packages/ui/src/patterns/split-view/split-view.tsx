import { Fragment, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode } from "react";
import { cn } from "../../utils/cn";
import { useEcranEtroit } from "../../hooks/use-media-query";
import { Icon } from "../../icons";
import {
  clampWidth,
  initialWidthOf,
  KEYBOARD_STEP,
  paneBounds,
  readWidths,
  writeWidths,
  type Widths,
} from "./widths";

export interface SplitPane {
  /** Stable: it keys the remembered width. */
  id: string;
  content: ReactNode;
  /** Read by assistive technology on the pane's handle. */
  label?: string;
  initialWidth?: number;
  minWidth?: number;
  maxWidth?: number;
  className?: string;
}

export interface SplitViewProps {
  storageKey: string;
  /** Two or three; the last takes the remaining room. */
  panes: readonly SplitPane[];
  /** On a narrow screen, the index of the only pane shown. */
  voletEtroit?: number;
  onRetourEtroit?: () => void;
  titreEtroit?: ReactNode;
  className?: string;
}

export function SplitView({ storageKey, panes, voletEtroit, onRetourEtroit, titreEtroit, className }: SplitViewProps) {
  const etroit = useEcranEtroit();
  const [widths, setWidths] = useState<Widths>(() => {
    const stored = readWidths(storageKey);
    return Object.fromEntries(panes.slice(0, -1).map((p) => [p.id, initialWidthOf(p, stored)]));
  });
  const [dragging, setDragging] = useState<string | null>(null);
  const drag = useRef<{ id: string; startX: number; startWidth: number; pointerId: number } | null>(null);
  const latest = useRef(widths);
  latest.current = widths;

  const widthOf = (pane: SplitPane) => widths[pane.id] ?? initialWidthOf(pane, {});

  const setWidth = (pane: SplitPane, width: number, persist: boolean) => {
    const next = { ...latest.current, [pane.id]: clampWidth(width, pane) };
    latest.current = next;
    setWidths(next);
    if (persist) writeWidths(storageKey, next);
  };

  if (etroit && voletEtroit !== undefined && panes.length > 0) {
    const index = Math.min(panes.length - 1, Math.max(0, Math.trunc(voletEtroit)));
    const pane = panes[index]!;
    const back = titreEtroit ?? panes[index - 1]?.label ?? "Retour";
    return (
      <div className={cn("flex h-full min-h-0 w-full flex-col", className)}>
        {onRetourEtroit && (
          <button
            type="button"
            onClick={onRetourEtroit}
            className="flex h-11 shrink-0 cursor-pointer items-center gap-1.5 border-b border-line px-2 text-left text-base font-medium text-ink hover:bg-surface-hover"
          >
            <Icon name="chevronLeft" size={18} />
            <span className="truncate">{back}</span>
          </button>
        )}
        <div className={cn("min-h-0 flex-1 overflow-hidden", pane.className)}>{pane.content}</div>
      </div>
    );
  }

  const endDrag = (event: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.pointerId !== event.pointerId) return;
    drag.current = null;
    setDragging(null);
    if (event.currentTarget.hasPointerCapture(event.pointerId)) event.currentTarget.releasePointerCapture(event.pointerId);
    writeWidths(storageKey, latest.current);
  };

  return (
    <div
      data-dragging={dragging !== null || undefined}
      className={cn("flex h-full min-h-0 w-full", dragging !== null && "cursor-col-resize select-none", className)}
    >
      {panes.map((pane, i) => {
        const last = i === panes.length - 1;
        if (last) {
          return (
            <div key={pane.id} className={cn("isolate min-h-0 min-w-0 flex-1 overflow-hidden", pane.className)}>
              {pane.content}
            </div>
          );
        }
        const width = widthOf(pane);
        const { min, max } = paneBounds(pane);
        return (
          <Fragment key={pane.id}>
            <div
              className={cn("isolate min-h-0 shrink-0 overflow-hidden", pane.className)}
              style={{ width }}
              data-pane={pane.id}
            >
              {pane.content}
            </div>
            <div
              role="separator"
              aria-orientation="vertical"
              aria-label={pane.label ? `Redimensionner le volet ${pane.label}` : "Redimensionner le volet"}
              aria-valuenow={Math.round(width)}
              aria-valuemin={min}
              aria-valuemax={max}
              tabIndex={0}
              data-dragging={dragging === pane.id || undefined}
              className="group relative z-10 -mx-1 w-2 shrink-0 cursor-col-resize touch-none outline-none"
              onPointerDown={(event) => {
                if (event.button !== 0) return;
                event.preventDefault();
                event.currentTarget.setPointerCapture(event.pointerId);
                drag.current = { id: pane.id, startX: event.clientX, startWidth: width, pointerId: event.pointerId };
                setDragging(pane.id);
              }}
              onPointerMove={(event) => {
                const d = drag.current;
                if (!d || d.pointerId !== event.pointerId) return;
                setWidth(pane, d.startWidth + event.clientX - d.startX, false);
              }}
              onPointerUp={endDrag}
              onPointerCancel={endDrag}
              onKeyDown={(event: KeyboardEvent<HTMLDivElement>) => {
                const step = event.key === "ArrowLeft" ? -KEYBOARD_STEP : event.key === "ArrowRight" ? KEYBOARD_STEP : 0;
                if (step === 0) return;
                event.preventDefault();
                setWidth(pane, widthOf(pane) + step, true);
              }}
            >
              <span
                aria-hidden
                className={cn(
                  "pointer-events-none absolute inset-y-0 left-1/2 w-px -translate-x-1/2 bg-line transition-[width,background-color] duration-(--duration-fast)",
                  "group-hover:w-[3px] group-hover:bg-accent group-data-[dragging]:w-[3px] group-data-[dragging]:bg-accent",
                  "group-focus-visible:w-[3px] group-focus-visible:bg-focus",
                )}
              />
            </div>
          </Fragment>
        );
      })}
    </div>
  );
}
