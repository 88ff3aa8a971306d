import { useId, type ComponentPropsWithRef, type ReactNode } from "react";
import { cn } from "../../utils/cn";
import { useControllableState } from "../../utils/use-controllable-state";

export interface RadioOption {
  value: string;
  label: ReactNode;
  description?: ReactNode;
  disabled?: boolean;
}

export interface RadioGroupProps extends Omit<ComponentPropsWithRef<"div">, "onChange" | "defaultValue"> {
  options: readonly RadioOption[];
  value?: string;
  defaultValue?: string;
  onValueChange?: (value: string) => void;
  orientation?: "vertical" | "horizontal";
  name?: string;
  label?: ReactNode;
}

// Native radios sharing one name: arrow keys and exclusivity are the browser's.
export function RadioGroup({
  options,
  value: valueProp,
  defaultValue = "",
  onValueChange,
  orientation = "vertical",
  name,
  label,
  className,
  ...rest
}: RadioGroupProps) {
  const [value, setValue] = useControllableState(valueProp, defaultValue, onValueChange);
  const generated = useId();
  const groupName = name ?? generated;
  const labelId = `${generated}-label`;
  return (
    <div
      role="radiogroup"
      aria-labelledby={label !== undefined ? labelId : undefined}
      aria-orientation={orientation}
      className={cn("flex flex-col gap-2", className)}
      {...rest}
    >
      {label !== undefined && (
        <span id={labelId} className="text-sm font-medium">
          {label}
        </span>
      )}
      <div className={cn("flex gap-2", orientation === "horizontal" ? "flex-row flex-wrap gap-x-5" : "flex-col")}>
        {options.map((o) => (
          <label
            key={o.value}
            className="inline-flex cursor-pointer items-start gap-2 has-[:disabled]:cursor-not-allowed has-[:disabled]:opacity-50"
          >
            <span className="flex h-5.5 items-center">
              <input
                type="radio"
                name={groupName}
                value={o.value}
                checked={value === o.value}
                disabled={o.disabled}
                onChange={() => setValue(o.value)}
                className="size-4 cursor-pointer accent-accent disabled:cursor-not-allowed"
              />
            </span>
            <span className="flex flex-col">
              <span className="text-base">{o.label}</span>
              {o.description !== undefined && <span className="text-xs text-ink-muted">{o.description}</span>}
            </span>
          </label>
        ))}
      </div>
    </div>
  );
}
