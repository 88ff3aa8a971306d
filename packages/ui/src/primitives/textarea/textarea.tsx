import type { ComponentPropsWithRef, ReactNode } from "react";
import { cn } from "../../utils/cn";
import { FIELD_CONTROL, FIELD_INVALID, FIELD_SHELL, isInvalidControl, type InputSize } from "../input/field-shell";

const TEXT: Record<InputSize, string> = { sm: "text-xs", md: "text-base" };

export interface TextareaProps extends Omit<ComponentPropsWithRef<"textarea">, "prefix"> {
  size?: InputSize;
  invalid?: boolean;
  /** A band above the text. */
  prefix?: ReactNode;
  /** A band below the text. */
  suffix?: ReactNode;
}

export function Textarea({ size = "md", invalid = false, prefix, suffix, rows = 4, className, ...rest }: TextareaProps) {
  const bad = isInvalidControl(invalid, rest["aria-invalid"]);
  return (
    <div
      data-invalid={bad || undefined}
      className={cn(FIELD_SHELL, "w-full flex-col items-stretch gap-0 px-0", TEXT[size], bad && FIELD_INVALID, className)}
    >
      {prefix !== undefined && <div className="border-b border-line px-2.5 py-1.5 text-ink-muted">{prefix}</div>}
      <textarea
        rows={rows}
       
        className={cn(FIELD_CONTROL, "resize-y px-2.5 py-1.5")}
        {...rest}
        aria-invalid={bad || undefined}
      />
      {suffix !== undefined && <div className="border-t border-line px-2.5 py-1.5 text-ink-muted">{suffix}</div>}
    </div>
  );
}
