import type { ComponentPropsWithRef, KeyboardEvent, ReactNode } from "react";
import { cn } from "../../utils/cn";
import { mergeRefs } from "../../utils/refs";
import { useControllableState } from "../../utils/use-controllable-state";
import { nextEnabled, useIndicator } from "../../utils/use-indicator";

export interface TabItem {
  value: string;
  label: ReactNode;
  icon?: ReactNode;
  badge?: ReactNode;
  disabled?: boolean;
  /** The id of the panel this tab shows (aria-controls). */
  panelId?: string;
}

const SIZE = { sm: "h-8 text-sm", md: "h-10 text-base" } as const;

export interface TabsProps extends Omit<ComponentPropsWithRef<"div">, "defaultValue" | "onChange"> {
  items: readonly TabItem[];
  value?: string;
  defaultValue?: string;
  onValueChange?: (value: string) => void;
  size?: keyof typeof SIZE;
  label?: string;
  bordered?: boolean;
}

export function Tabs({
  items: tabs,
  value: valueProp,
  defaultValue,
  onValueChange,
  size = "md",
  label,
  bordered = true,
  className,
  ref,
  ...rest
}: TabsProps) {
  const [value, setValue] = useControllableState(valueProp, defaultValue ?? tabs[0]?.value ?? "", onValueChange);
  const selected = tabs.findIndex((t) => t.value === value);
  const { row, items, box } = useIndicator(selected);
  const disabled = tabs.map((t) => t.disabled === true);
  const tabStop = selected >= 0 ? selected : disabled.indexOf(false);

  const moveTo = (index: number) => {
    const tab = tabs[index];
    if (!tab || tab.disabled) return;
    setValue(tab.value);
    items.current[index]?.focus();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    switch (event.key) {
      case "ArrowRight":
        moveTo(nextEnabled(disabled, index, 1));
        break;
      case "ArrowLeft":
        moveTo(nextEnabled(disabled, index, -1));
        break;
      case "Home":
        moveTo(disabled.indexOf(false));
        break;
      case "End":
        moveTo(disabled.lastIndexOf(false));
        break;
      default:
        return;
    }
    event.preventDefault();
  };

  return (
    <div
      ref={mergeRefs(row, ref)}
      role="tablist"
      aria-label={label}
      aria-orientation="horizontal"
      className={cn("relative flex items-stretch gap-1", bordered && "border-b border-line", SIZE[size], className)}
      {...rest}
    >
      {tabs.map((t, i) => {
        const isSelected = i === selected;
        return (
          <button
            key={t.value}
            ref={(el) => {
              items.current[i] = el;
            }}
            type="button"
            role="tab"
            aria-selected={isSelected}
            aria-controls={t.panelId}
            data-state={isSelected ? "active" : "inactive"}
            disabled={t.disabled}
            tabIndex={i === tabStop ? 0 : -1}
            onClick={() => setValue(t.value)}
            onKeyDown={(e) => onKeyDown(e, i)}
            className={cn(
              "inline-flex cursor-pointer items-center gap-1.5 px-2.5 font-medium whitespace-nowrap text-ink-muted",
              "transition-colors duration-(--duration-fast) hover:text-ink data-[state=active]:text-ink",
              "disabled:cursor-not-allowed disabled:opacity-50",
            )}
          >
            {t.icon}
            {t.label}
            {t.badge}
          </button>
        );
      })}
      {box && (
        <span
          aria-hidden
          data-tab-indicator=""
          className="absolute -bottom-px left-0 h-0.5 rounded-full bg-accent transition-[transform,width] duration-(--duration-normal) ease-out-quint"
          style={{ width: box.width, transform: `translateX(${box.left}px)` }}
        />
      )}
    </div>
  );
}
