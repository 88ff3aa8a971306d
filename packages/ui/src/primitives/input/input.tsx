import type { ComponentPropsWithRef, ReactNode } from "react";
import { cn } from "../../utils/cn";
import { FIELD_CONTROL, FIELD_INVALID, FIELD_SHELL, FIELD_SIZE, isInvalidControl, type InputSize } from "./field-shell";

export interface InputProps extends Omit<ComponentPropsWithRef<"input">, "size" | "prefix"> {
  size?: InputSize;
  invalid?: boolean;
  prefix?: ReactNode;
  suffix?: ReactNode;
  block?: boolean;
}

export function Input({ size = "md", invalid = false, prefix, suffix, block = true, className, ...rest }: InputProps) {
  const bad = isInvalidControl(invalid, rest["aria-invalid"]);
  return (
    <div
      data-invalid={bad || undefined}
      className={cn(FIELD_SHELL, FIELD_SIZE[size], bad && FIELD_INVALID, block ? "flex w-full" : "inline-flex", className)}
    >
      {prefix !== undefined && <span className="flex shrink-0 items-center text-ink-subtle">{prefix}</span>}
      <input className={cn(FIELD_CONTROL, "h-full")} {...rest} aria-invalid={bad || undefined} />
      {suffix !== undefined && <span className="flex shrink-0 items-center text-ink-subtle">{suffix}</span>}
    </div>
  );
}
