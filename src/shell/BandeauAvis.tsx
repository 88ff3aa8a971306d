// A warning under the title bar that stays until the user dismisses it: for what the program
// could not do and would otherwise let the user believe done.
import type { ReactNode } from "react";
import { Icon, IconButton } from "@norvel/ui";

export function BandeauAvis({ children, onDismiss }: { readonly children: ReactNode; readonly onDismiss: () => void }) {
  return (
    <div role="status" className="flex min-h-9 shrink-0 items-center gap-3 border-b border-warning-500/30 bg-warning-500/10 px-4 py-1.5 text-sm text-ink">
      <Icon name="info" size={15} className="shrink-0 text-warning-600" />
      <p className="min-w-0 flex-1">{children}</p>
      <IconButton label="Masquer ce message" icon={<Icon name="x" size={14} />} size="sm" onClick={onDismiss} />
    </div>
  );
}
