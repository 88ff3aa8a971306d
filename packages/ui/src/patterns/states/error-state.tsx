import type { ReactNode } from "react";
import type { AppError } from "@norvel/types";
import { Icon } from "../../icons";
import { StateAction, type StateActionSpec } from "./state-action";
import { StateFrame } from "./state-frame";

export const ERROR_STATE_FALLBACK = "Le service n’a pas répondu. Vérifiez votre connexion, puis réessayez.";

export interface ErrorStateProps {
  title?: ReactNode;
  message?: ReactNode;
  error?: AppError;
  detail?: ReactNode;
  /** Required: an error always offers to try again. */
  onRetry: () => void;
  retryLabel?: string;
  secondaryAction?: StateActionSpec;
  compact?: boolean;
  className?: string;
}

export function ErrorState({
  title = "Une erreur est survenue",
  message,
  error,
  detail,
  onRetry,
  retryLabel = "Réessayer",
  secondaryAction,
  compact = false,
  className,
}: ErrorStateProps) {
  // An empty text is no message: the user still gets a sentence.
  const given = (value: ReactNode) => (value === "" || value === null || value === undefined ? undefined : value);
  const text = given(message) ?? given(error?.userMessage) ?? ERROR_STATE_FALLBACK;
  const technical = detail ?? (error ? `${error.code} — ${error.message}` : undefined);
  return (
    <StateFrame compact={compact} className={className} role="alert">
      <span className="mb-4 flex size-12 items-center justify-center rounded-lg border border-danger-500/30 bg-danger-500/10 text-danger-500">
        <Icon name="alertTriangle" size={22} />
      </span>
      <h2 className="text-md font-semibold">{title}</h2>
      <p className="mt-1.5 text-base text-ink-muted">{text}</p>
      <div className="mt-5 flex flex-wrap items-center justify-center gap-2">
        <StateAction label={retryLabel} onClick={onRetry} icon="refresh" />
        {secondaryAction && <StateAction {...secondaryAction} tone="secondary" />}
      </div>
      {technical !== undefined && (
        <details className="mt-5 w-full text-left">
          <summary className="cursor-pointer text-xs text-ink-subtle hover:text-ink-muted">Détail technique</summary>
          <pre className="selectable mt-2 overflow-auto rounded-md bg-surface-sunken p-3 font-mono text-xs whitespace-pre-wrap text-ink-muted">
            {technical}
          </pre>
        </details>
      )}
    </StateFrame>
  );
}
