import type { ReactNode } from "react";
import { Icon, type IconName } from "../../icons";
import { StateAction, type StateActionSpec } from "./state-action";
import { StateFrame } from "./state-frame";

export interface EmptyStateProps {
  icon?: IconName;
  title: ReactNode;
  /** Why it is empty, in one sentence. */
  description?: ReactNode;
  /** Required: an empty list always says what to do next. */
  action: StateActionSpec;
  secondaryAction?: StateActionSpec;
  compact?: boolean;
  className?: string;
}

export function EmptyState({ icon = "inbox", title, description, action, secondaryAction, compact = false, className }: EmptyStateProps) {
  return (
    <StateFrame compact={compact} className={className}>
      <span className="mb-4 flex size-12 items-center justify-center rounded-lg border border-line bg-surface text-ink-muted shadow-xs">
        <Icon name={icon} size={22} />
      </span>
      <h2 className="text-md font-semibold">{title}</h2>
      {description !== undefined && <p className="mt-1.5 text-base text-ink-muted">{description}</p>}
      <div className="mt-5 flex flex-wrap items-center justify-center gap-2">
        <StateAction {...action} />
        {secondaryAction && <StateAction {...secondaryAction} tone="secondary" />}
      </div>
    </StateFrame>
  );
}
