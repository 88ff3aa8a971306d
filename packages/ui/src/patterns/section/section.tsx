import { useId, type ComponentPropsWithRef, type ReactNode } from "react";
import { cn } from "../../utils/cn";

export interface SectionProps extends Omit<ComponentPropsWithRef<"section">, "title"> {
  title?: ReactNode;
  description?: ReactNode;
  actions?: ReactNode;
  /** card: framed, as in the settings screen. */
  variant?: "plain" | "card";
  contentClassName?: string;
}

export function Section({
  title,
  description,
  actions,
  variant = "plain",
  contentClassName,
  className,
  children,
  ...rest
}: SectionProps) {
  const titleId = useId();
  const hasHead = title !== undefined || description !== undefined || actions !== undefined;
  return (
    <section
      aria-labelledby={title !== undefined ? titleId : undefined}
      className={cn("flex flex-col gap-3", className)}
      {...rest}
    >
      {hasHead && (
        <div className="flex items-end gap-3">
          <div className="min-w-0 flex-1">
            {title !== undefined && (
              <h2 id={titleId} className="font-sans text-2xs font-semibold tracking-wider text-ink-subtle uppercase">
                {title}
              </h2>
            )}
            {description !== undefined && <p className="mt-0.5 text-sm text-ink-muted">{description}</p>}
          </div>
          {actions !== undefined && <div className="flex shrink-0 items-center gap-2">{actions}</div>}
        </div>
      )}
      <div
        className={cn(
          variant === "card" && "rounded-lg border border-line bg-surface p-4 shadow-xs",
          contentClassName,
        )}
      >
        {children}
      </div>
    </section>
  );
}
