import { useLayoutEffect, useRef, type ComponentPropsWithRef, type ReactNode } from "react";
import { cn } from "../../utils/cn";
import { mergeRefs } from "../../utils/refs";

const SIZE = { sm: "size-3.5", md: "size-4" } as const;

export interface CheckboxProps extends Omit<ComponentPropsWithRef<"input">, "type" | "size"> {
  size?: keyof typeof SIZE;
  label?: ReactNode;
  description?: ReactNode;
  /** Only a DOM property can say it: there is no HTML attribute for it. */
  indeterminate?: boolean;
}

export function Checkbox({ size = "md", label, description, indeterminate = false, className, ref, ...rest }: CheckboxProps) {
  const inner = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    if (inner.current) inner.current.indeterminate = indeterminate;
  }, [indeterminate]);
  const box = (
    <input
      ref={mergeRefs(inner, ref)}
      type="checkbox"
      data-state={indeterminate ? "indeterminate" : undefined}
      className={cn(
        "shrink-0 cursor-pointer rounded-xs accent-accent disabled:cursor-not-allowed disabled:opacity-50",
        SIZE[size],
        label === undefined && description === undefined && className,
      )}
      {...rest}
    />
  );
  if (label === undefined && description === undefined) return box;
  return (
    <label className={cn("inline-flex cursor-pointer items-start gap-2 has-[:disabled]:cursor-not-allowed", className)}>
      <span className={cn("flex items-center", size === "sm" ? "h-4" : "h-5.5")}>{box}</span>
      <span className="flex flex-col">
        {label !== undefined && <span className={size === "sm" ? "text-sm" : "text-base"}>{label}</span>}
        {description !== undefined && <span className="text-xs text-ink-muted">{description}</span>}
      </span>
    </label>
  );
}
