// The assistant's column on the right of the content: never a modal, so that the user keeps the
// mail or folder in view while asking about it. Its width is the user's and is remembered.
import { useEffect, useState, type KeyboardEvent, type PointerEvent, type ReactNode } from "react";
import { cn } from "@norvel/ui";
import { useNavigation } from "../app/navigation";

export const DOCK_WIDTH_KEY = "norvel.assistant.width";
export const DOCK_MIN = 340;
export const DOCK_MAX = 620;
export const DOCK_DEFAULT = 400;
const KEY_STEP = 16;

export function clampDockWidth(width: number): number {
  return Math.round(Math.min(DOCK_MAX, Math.max(DOCK_MIN, width)));
}

function storage(): Storage | undefined {
  try {
    return typeof window === "undefined" ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

/** A missing or unreadable value gives the default width. */
export function readDockWidth(): number {
  try {
    const raw = storage()?.getItem(DOCK_WIDTH_KEY);
    const value = raw === null || raw === undefined ? Number.NaN : Number(raw);
    return Number.isFinite(value) ? clampDockWidth(value) : DOCK_DEFAULT;
  } catch {
    return DOCK_DEFAULT;
  }
}

export function AssistantDock({ children }: { readonly children?: ReactNode }) {
  const open = useNavigation((s) => s.assistantOpen);
  const [width, setWidth] = useState(readDockWidth);
  const [dragging, setDragging] = useState(false);
  useEffect(() => {
    try {
      storage()?.setItem(DOCK_WIDTH_KEY, String(width));
    } catch {
      // A refusing storage: the width lasts for this run only.
    }
  }, [width]);

  if (!open) return null;

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture(event.pointerId);
    setDragging(true);
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!dragging) return;
    setWidth(clampDockWidth(window.innerWidth - event.clientX));
  };
  const endDrag = (event: PointerEvent<HTMLDivElement>) => {
    if (!dragging) return;
    if (event.currentTarget.hasPointerCapture(event.pointerId)) event.currentTarget.releasePointerCapture(event.pointerId);
    setDragging(false);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    // The handle is on the dock's left edge: moving it left widens the dock.
    if (event.key === "ArrowLeft") setWidth((w) => clampDockWidth(w + KEY_STEP));
    else if (event.key === "ArrowRight") setWidth((w) => clampDockWidth(w - KEY_STEP));
    else if (event.key === "Home") setWidth(DOCK_MIN);
    else if (event.key === "End") setWidth(DOCK_MAX);
    else return;
    event.preventDefault();
  };

  return (
    <aside aria-label="NorvelIA" className={cn("relative flex shrink-0 flex-col border-l border-line bg-surface", dragging && "select-none")} style={{ width }}>
      <div
        role="separator"
        aria-orientation="vertical"
        aria-label="Redimensionner le volet NorvelIA"
        aria-valuenow={width}
        aria-valuemin={DOCK_MIN}
        aria-valuemax={DOCK_MAX}
        tabIndex={0}
        data-state={dragging ? "dragging" : "idle"}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
        onKeyDown={onKeyDown}
        className="group absolute inset-y-0 -left-0.5 z-10 w-1 cursor-col-resize outline-none"
      >
        <span className="absolute inset-y-0 left-0.5 w-px bg-transparent transition-colors group-hover:bg-accent group-focus-visible:bg-focus group-data-[state=dragging]:bg-accent" />
      </div>
      {dragging && <div aria-hidden className="fixed inset-0 z-20 cursor-col-resize" />}
      <div className="flex min-h-0 flex-1 flex-col">{children}</div>
    </aside>
  );
}
