// The current window of the page, through the shell's window facility, and the window events
// the shell sends to this page (resizes, moves, focus, file drags).
import { invoke } from "./core";
import { listen, type UnlistenFn } from "./event";

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface PhysicalPosition {
  x: number;
  y: number;
}

export type DragDropEvent =
  | { type: "enter"; paths: string[]; position: PhysicalPosition }
  | { type: "over"; position: PhysicalPosition }
  | { type: "drop"; paths: string[]; position: PhysicalPosition }
  | { type: "leave" };

/** The events the shell emits to the page of the window concerned. */
export const WINDOW_EVENTS = {
  dragEnter: "shell://drag-enter",
  dragOver: "shell://drag-over",
  dragDrop: "shell://drag-drop",
  dragLeave: "shell://drag-leave",
  resized: "shell://resized",
  moved: "shell://moved",
  focus: "shell://focus",
  blur: "shell://blur",
} as const;

interface DropPayload {
  paths?: unknown;
  position?: unknown;
}

function position(value: unknown): PhysicalPosition {
  const p = (value ?? {}) as Partial<PhysicalPosition>;
  return { x: typeof p.x === "number" ? p.x : 0, y: typeof p.y === "number" ? p.y : 0 };
}

function paths(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((p): p is string => typeof p === "string") : [];
}

async function all(subscriptions: Promise<UnlistenFn>[]): Promise<UnlistenFn> {
  const stops = await Promise.all(subscriptions);
  return () => stops.forEach((stop) => stop());
}

export class ShellWindow {
  constructor(readonly label: string) {}

  private call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:window|${cmd}`, { label: this.label, ...args });
  }

  show(): Promise<void> {
    return this.call("show");
  }
  hide(): Promise<void> {
    return this.call("hide");
  }
  close(): Promise<void> {
    return this.call("close");
  }
  minimize(): Promise<void> {
    return this.call("minimize");
  }
  maximize(): Promise<void> {
    return this.call("maximize");
  }
  unmaximize(): Promise<void> {
    return this.call("unmaximize");
  }
  toggleMaximize(): Promise<void> {
    return this.call("toggle_maximize");
  }
  setFocus(): Promise<void> {
    return this.call("set_focus");
  }
  startDragging(): Promise<void> {
    return this.call("start_dragging");
  }
  setTitle(title: string): Promise<void> {
    return this.call("set_title", { value: title });
  }
  title(): Promise<string> {
    return this.call("title");
  }
  isMaximized(): Promise<boolean> {
    return this.call("is_maximized");
  }
  isMinimized(): Promise<boolean> {
    return this.call("is_minimized");
  }
  isVisible(): Promise<boolean> {
    return this.call("is_visible");
  }
  isFullscreen(): Promise<boolean> {
    return this.call("is_fullscreen");
  }
  isFocused(): Promise<boolean> {
    return this.call("is_focused");
  }
  innerSize(): Promise<PhysicalSize> {
    return this.call("inner_size");
  }
  outerPosition(): Promise<PhysicalPosition> {
    return this.call("outer_position");
  }
  scaleFactor(): Promise<number> {
    return this.call("scale_factor");
  }

  onResized(handler: (size: PhysicalSize) => void): Promise<UnlistenFn> {
    return listen<PhysicalSize>(WINDOW_EVENTS.resized, (e) => handler(e.payload));
  }
  onMoved(handler: (position: PhysicalPosition) => void): Promise<UnlistenFn> {
    return listen<unknown>(WINDOW_EVENTS.moved, (e) => handler(position(e.payload)));
  }
  onFocusChanged(handler: (focused: boolean) => void): Promise<UnlistenFn> {
    return all([
      listen(WINDOW_EVENTS.focus, () => handler(true)),
      listen(WINDOW_EVENTS.blur, () => handler(false)),
    ]);
  }
  /** Files dragged over or dropped on the window, with their local paths. */
  onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
    return all([
      listen<DropPayload>(WINDOW_EVENTS.dragEnter, (e) =>
        handler({ type: "enter", paths: paths(e.payload?.paths), position: position(e.payload?.position) }),
      ),
      listen<DropPayload>(WINDOW_EVENTS.dragOver, (e) => handler({ type: "over", position: position(e.payload?.position) })),
      listen<DropPayload>(WINDOW_EVENTS.dragDrop, (e) =>
        handler({ type: "drop", paths: paths(e.payload?.paths), position: position(e.payload?.position) }),
      ),
      listen(WINDOW_EVENTS.dragLeave, () => handler({ type: "leave" })),
    ]);
  }
}

/** The program has one window, "main"; its page is the only one the shell serves. */
export const MAIN_WINDOW_LABEL = "main";

let current: ShellWindow | null = null;

export function getCurrentWindow(): ShellWindow {
  current ??= new ShellWindow(MAIN_WINDOW_LABEL);
  return current;
}
