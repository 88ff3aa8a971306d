import type { ComponentPropsWithRef } from "react";
import { cn } from "../../utils/cn";
import { Icon } from "../../icons";
import { FIELD_INVALID, FIELD_SHELL, FIELD_SIZE, isInvalidControl, type InputSize } from "../input/field-shell";

export interface SelectOption {
  value: string;
  label: string;
  disabled?: boolean;
}

// Native select: the most reliable with the keyboard and near the edges of the screen.
export interface SelectProps extends Omit<ComponentPropsWithRef<"select">, "size" | "children"> {
  size?: InputSize;
  invalid?: boolean;
  options: readonly SelectOption[];
  /** An empty first choice. */
  placeholder?: string;
  block?: boolean;
}

export function Select({ size = "md", invalid = false, options, placeholder, block = true, className, ...rest }: SelectProps) {
  const bad = isInvalidControl(invalid, rest["aria-invalid"]);
  return (
    <div
      data-invalid={bad || undefined}
      className={cn(FIELD_SHELL, FIELD_SIZE[size], "relative px-0", bad && FIELD_INVALID, block ? "flex w-full" : "inline-flex", className)}
    >
      <select
       
        className="h-full w-full min-w-0 cursor-pointer appearance-none bg-transparent pr-8 pl-2.5 text-inherit outline-none disabled:cursor-not-allowed"
        {...rest}
        aria-invalid={bad || undefined}
      >
        {placeholder !== undefined && <option value="">{placeholder}</option>}
        {options.map((o) => (
          <option key={o.value} value={o.value} disabled={o.disabled}>
            {o.label}
          </option>
        ))}
      </select>
      <Icon name="chevronDown" size={14} className="pointer-events-none absolute right-2.5 text-ink-subtle" />
    </div>
  );
}
