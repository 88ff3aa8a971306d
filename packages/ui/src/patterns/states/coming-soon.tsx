import type { ReactNode } from "react";
import { Icon, type IconName } from "../../icons";
import { Badge } from "../../primitives/badge";
import { StateAction, type StateActionSpec } from "./state-action";
import { StateFrame } from "./state-frame";

export interface ComingSoonProps {
  /** The name shown in the navigation. */
  module: ReactNode;
  /** What is really missing, without the promise of a date. */
  explanation: ReactNode;
  /** IMAP, WebDAV, CalDAV… */
  requiredService?: string;
  icon?: IconName;
  action?: StateActionSpec;
  compact?: boolean;
  className?: string;
}

export function ComingSoon({ module, explanation, requiredService, icon = "sparkles", action, compact = false, className }: ComingSoonProps) {
  return (
    <StateFrame compact={compact} className={className}>
      <div className="flex w-full flex-col items-center rounded-xl border border-line bg-surface px-8 py-8 shadow-sm">
        <span className="mb-4 flex size-12 items-center justify-center rounded-lg bg-accent-soft text-accent">
          <Icon name={icon} size={22} />
        </span>
        <Badge variant="accent">Bientôt disponible</Badge>
        <h2 className="mt-3 text-lg font-semibold">{module}</h2>
        <p className="mt-1.5 text-base text-ink-muted">{explanation}</p>
        {requiredService !== undefined && (
          <p className="mt-4 inline-flex items-center gap-1.5 text-sm text-ink-subtle">
            <Icon name="database" size={14} />
            <span>{`Service requis\u00A0: ${requiredService}`}</span>
          </p>
        )}
        {action && (
          <div className="mt-5">
            <StateAction {...action} tone="secondary" />
          </div>
        )}
      </div>
    </StateFrame>
  );
}
