import type { ComponentPropsWithRef, KeyboardEvent, ReactNode } from "react";
import { cn } from "../../utils/cn";
import { mergeRefs } from "../../utils/refs";
import { useControllableState } from "../../utils/use-controllable-state";
import { nextEnabled, useIndicator } from "../../utils/use-indicator";

export interface SegmentOption {
  value: string;
  label: ReactNode;
  icon?: ReactNode;
  disabled?: boolean;
}

const SIZE = { sm: "h-7 text-xs", md: "h-8 text-base" } as const;

export interface SegmentedControlProps extends Omit<ComponentPropsWithRef<"div">, "defaultValue" | "onChange"> {
  options: readonly SegmentOption[];
  value?: string;
  defaultValue?: string;
  onValueChange?: (value: string) => void;
  size?: keyof typeof SIZE;
  block?: boolean;
  label?: string;
}

export function SegmentedControl({
  options,
  value: valueProp,
  defaultValue,
  onValueChange,
  size = "md",
  block = false,
  label,
  className,
  ref,
  ...rest
}: SegmentedControlProps) {
  const [value, setValue] = useControllableState(valueProp, defaultValue ?? options[0]?.value ?? "", onValueChange);
  const selected = options.findIndex((o) => o.value === value);
  const { row, items, box } = useIndicator(selected);
  const disabled = options.map((o) => o.disabled === true);
  // Only one segment is in the tab order: the selected one, else the first enabled.
  const tabStop = selected >= 0 ? selected : disabled.indexOf(false);

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    let step: 1 | -1;
    if (event.key === "ArrowRight" || event.key === "ArrowDown") step = 1;
    else if (event.key === "ArrowLeft" || event.key === "ArrowUp") step = -1;
    else return;
    event.preventDefault();
    const next = nextEnabled(disabled, index, step);
    const option = options[next];
    if (!option || next === index) return;
    setValue(option.value);
    items.current[next]?.focus();
  };

  return (
    <div
      ref={mergeRefs(row, ref)}
      role="radiogroup"
      aria-label={label}
      className={cn(
        "relative isolate inline-flex items-center rounded-md bg-surface-sunken p-0.5 ring-1 ring-line ring-inset",
        SIZE[size],
        block && "flex w-full",
        className,
      )}
      {...rest}
    >
      {box && (
        <span
          aria-hidden
          data-segment-thumb=""
          className="absolute inset-y-0.5 left-0 -z-10 rounded-sm bg-surface-raised shadow-sm ring-1 ring-line transition-[transform,width] duration-(--duration-normal) ease-out-quint"
          style={{ width: box.width, transform: `translateX(${box.left}px)` }}
        />
      )}
      {options.map((o, i) => {
        const checked = i === selected;
        return (
          <button
            key={o.value}
            ref={(el) => {
              items.current[i] = el;
            }}
            type="button"
            role="radio"
            aria-checked={checked}
            data-state={checked ? "checked" : "unchecked"}
            disabled={o.disabled}
            tabIndex={i === tabStop ? 0 : -1}
            onClick={() => setValue(o.value)}
            onKeyDown={(e) => onKeyDown(e, i)}
            className={cn(
              "inline-flex h-full cursor-pointer items-center justify-center gap-1.5 rounded-sm px-3 font-medium whitespace-nowrap",
              "text-ink-muted transition-colors duration-(--duration-fast) hover:text-ink data-[state=checked]:text-ink",
              "disabled:cursor-not-allowed disabled:opacity-50",
              block && "flex-1",
            )}
          >
            {o.icon}
            {o.label}
          </button>
        );
      })}
    </div>
  );
}
