import { useId, type ComponentPropsWithRef, type ReactNode } from "react";
import { cn } from "../../utils/cn";
import { composeHandlers } from "../../utils/events";
import { useControllableState } from "../../utils/use-controllable-state";

const TRACK = { sm: "h-4 w-7", md: "h-5 w-9" } as const;
const THUMB = { sm: "size-3 data-[state=checked]:translate-x-3", md: "size-4 data-[state=checked]:translate-x-4" } as const;

export interface SwitchProps extends Omit<ComponentPropsWithRef<"button">, "type" | "value" | "defaultValue"> {
  checked?: boolean;
  defaultChecked?: boolean;
  onCheckedChange?: (checked: boolean) => void;
  size?: keyof typeof TRACK;
  label?: ReactNode;
  description?: ReactNode;
  /** Label on the left, switch on the right (the settings screen's rows). */
  reversed?: boolean;
}

export function Switch({
  checked: checkedProp,
  defaultChecked = false,
  onCheckedChange,
  size = "md",
  label,
  description,
  reversed = false,
  className,
  onClick,
  id: idProp,
  disabled,
  ...rest
}: SwitchProps) {
  const [checked, setChecked] = useControllableState(checkedProp, defaultChecked, onCheckedChange);
  const generated = useId();
  const id = idProp ?? generated;
  const descriptionId = `${generated}-description`;
  const state = checked ? "checked" : "unchecked";
  // A button: Space and Enter already click it.
  const control = (
    <button
      type="button"
      role="switch"
      id={id}
      aria-checked={checked}
      aria-describedby={description !== undefined ? descriptionId : undefined}
      data-state={state}
      data-disabled={disabled || undefined}
      disabled={disabled}
      onClick={composeHandlers(onClick, () => setChecked(!checked))}
      className={cn(
        "relative inline-flex shrink-0 cursor-pointer items-center rounded-full p-0.5 transition-colors duration-(--duration-fast)",
        "bg-line-strong data-[state=checked]:bg-accent disabled:cursor-not-allowed disabled:opacity-50",
        TRACK[size],
        label === undefined && className,
      )}
      {...rest}
    >
      <span
        data-state={state}
        className={cn(
          "block rounded-full bg-white shadow-sm transition-transform duration-(--duration-fast) ease-out-quint",
          THUMB[size],
        )}
      />
    </button>
  );
  if (label === undefined) return control;
  return (
    <div className={cn("flex items-start gap-3", reversed && "flex-row-reverse justify-between", className)}>
      <span className={cn("flex items-center", size === "sm" ? "h-5" : "h-5.5")}>{control}</span>
      <span className="flex min-w-0 flex-col">
        <label htmlFor={id} className="cursor-pointer text-base">
          {label}
        </label>
        {description !== undefined && (
          <span id={descriptionId} className="text-xs text-ink-muted">
            {description}
          </span>
        )}
      </span>
    </div>
  );
}
