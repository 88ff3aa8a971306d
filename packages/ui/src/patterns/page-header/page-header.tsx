import type { ComponentPropsWithRef, ReactNode } from "react";
import { cn } from "../../utils/cn";
import { Icon, type IconName } from "../../icons";

export interface PageHeaderProps extends Omit<ComponentPropsWithRef<"header">, "title"> {
  title: ReactNode;
  subtitle?: ReactNode;
  icon?: IconName;
  actions?: ReactNode;
}

// A fixed height with or without subtitle: switching modules never makes the content jump.
export function PageHeader({ title, subtitle, icon, actions, className, ...rest }: PageHeaderProps) {
  return (
    <header className={cn("flex h-14 shrink-0 items-center gap-3 border-b border-line px-5", className)} {...rest}>
      {icon && <Icon name={icon} size={20} className="shrink-0 text-ink-muted" />}
      <div className="flex min-w-0 flex-1 flex-col justify-center">
        <h1 className="truncate text-lg leading-tight font-semibold">{title}</h1>
        {subtitle !== undefined && <p className="truncate text-xs text-ink-muted">{subtitle}</p>}
      </div>
      {actions !== undefined && <div className="flex shrink-0 items-center gap-2">{actions}</div>}
    </header>
  );
}
