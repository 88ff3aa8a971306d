import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { cn } from "../../utils/cn";
import { Icon } from "../../icons";
import { Button } from "../button";
import { IconButton } from "../icon-button";
import { Spinner } from "../spinner";

export type ToastTone = "neutral" | "success" | "warning" | "danger" | "info" | "progress";

export interface ToastOptions {
  title: string;
  description?: string;
  tone?: ToastTone;
  /** Milliseconds; 0 keeps the toast until dismissed. */
  duration?: number;
  action?: { label: string; onSelect: () => void };
}

export interface ToastApi {
  show: (options: ToastOptions) => string;
  success: (title: string, description?: string) => string;
  error: (title: string, description?: string) => string;
  warning: (title: string, description?: string) => string;
  info: (title: string, description?: string) => string;
  dismiss: (id: string) => void;
  dismissAll: () => void;
}

interface ToastRecord extends ToastOptions {
  id: string;
}

const MAX_TOASTS = 4;
const ERROR_DURATION = 8000;

const BAR: Record<ToastTone, string> = {
  neutral: "bg-ink-subtle",
  success: "bg-success-500",
  warning: "bg-warning-500",
  danger: "bg-danger-500",
  info: "bg-info-500",
  progress: "bg-accent",
};

const ToastContext = createContext<ToastApi | null>(null);

export function ToastProvider({ children, duration = 5000 }: { children: ReactNode; duration?: number }) {
  const [toasts, setToasts] = useState<ToastRecord[]>([]);
  const counter = useRef(0);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const defaultDuration = useRef(duration);
  defaultDuration.current = duration;

  const clearTimer = (id: string) => {
    const t = timers.current.get(id);
    if (t !== undefined) clearTimeout(t);
    timers.current.delete(id);
  };

  const dismiss = useCallback((id: string) => {
    clearTimer(id);
    setToasts((list) => list.filter((t) => t.id !== id));
  }, []);

  const dismissAll = useCallback(() => {
    for (const t of timers.current.values()) clearTimeout(t);
    timers.current.clear();
    setToasts([]);
  }, []);

  const show = useCallback(
    (options: ToastOptions) => {
      counter.current += 1;
      const id = `toast-${counter.current}`;
      setToasts((list) => {
        const next = [...list, { ...options, id }];
        // The oldest go first; their timers with them.
        for (const dropped of next.slice(0, Math.max(0, next.length - MAX_TOASTS))) clearTimer(dropped.id);
        return next.slice(-MAX_TOASTS);
      });
      const ms = options.duration ?? defaultDuration.current;
      if (ms > 0) timers.current.set(id, setTimeout(() => dismiss(id), ms));
      return id;
    },
    [dismiss],
  );

  useEffect(() => {
    const map = timers.current;
    return () => {
      for (const t of map.values()) clearTimeout(t);
      map.clear();
    };
  }, []);

  const api = useMemo<ToastApi>(
    () => ({
      show,
      success: (title, description) => show({ title, description, tone: "success" }),
      error: (title, description) => show({ title, description, tone: "danger", duration: ERROR_DURATION }),
      warning: (title, description) => show({ title, description, tone: "warning" }),
      info: (title, description) => show({ title, description, tone: "info" }),
      dismiss,
      dismissAll,
    }),
    [show, dismiss, dismissAll],
  );

  return (
    <ToastContext.Provider value={api}>
      {children}
      <div
        aria-live="polite"
        aria-label="Notifications"
        role="region"
        // Above the content, below dialogs (z-50).
        className="pointer-events-none fixed right-4 bottom-4 z-40 flex w-[22rem] max-w-[calc(100vw-2rem)] flex-col gap-2"
      >
        {toasts.map((t) => (
          <ToastCard key={t.id} toast={t} onDismiss={() => dismiss(t.id)} />
        ))}
      </div>
    </ToastContext.Provider>
  );
}

function ToastCard({ toast, onDismiss }: { toast: ToastRecord; onDismiss: () => void }) {
  const tone = toast.tone ?? "neutral";
  return (
    <div
      id={toast.id}
      data-tone={tone}
      className="pointer-events-auto relative flex gap-3 overflow-hidden rounded-lg border border-line bg-surface-raised py-3 pr-2 pl-4 text-ink shadow-lg"
      style={{ animation: "norvel-pop-in var(--duration-normal) var(--ease-out-quint)" }}
    >
      <span aria-hidden className={cn("absolute inset-y-0 left-0 w-1", BAR[tone])} />
      {tone === "progress" && <Spinner size="sm" label="Opération en cours" className="mt-0.5 text-accent" />}
      <div className="min-w-0 flex-1">
        {/* A system's detail can be one long token (an error's name, a path): it wraps inside the card. */}
        <p className="text-base font-medium [overflow-wrap:anywhere]">{toast.title}</p>
        {toast.description && (
          <p className="mt-0.5 text-sm whitespace-pre-line text-ink-muted [overflow-wrap:anywhere]">{toast.description}</p>
        )}
        {toast.action && (
          <Button
            variant="secondary"
            size="sm"
            className="mt-2"
            onClick={() => {
              toast.action?.onSelect();
              onDismiss();
            }}
          >
            {toast.action.label}
          </Button>
        )}
      </div>
      <IconButton label="Masquer la notification" icon={<Icon name="x" size={14} />} size="sm" onClick={onDismiss} />
    </div>
  );
}

export function useToast(): ToastApi {
  const api = useContext(ToastContext);
  if (!api) throw new Error("useToast() exige un <ToastProvider> au-dessus dans l’arbre.");
  return api;
}
