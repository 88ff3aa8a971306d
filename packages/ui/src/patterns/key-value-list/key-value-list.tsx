import type { ComponentPropsWithRef, ReactNode } from "react";
import { cn } from "../../utils/cn";

export interface KeyValueItem {
  label: ReactNode;
  value: ReactNode;
  hideWhenEmpty?: boolean;
}

export function isEmptyValue(value: ReactNode): boolean {
  return value === undefined || value === null || value === "" || value === false;
}

export interface KeyValueListProps extends Omit<ComponentPropsWithRef<"dl">, "children"> {
  items: readonly KeyValueItem[];
  labelWidth?: number;
  dense?: boolean;
}

export function KeyValueList({ items, labelWidth = 128, dense = false, className, style, ...rest }: KeyValueListProps) {
  const rows = items.filter((item) => !(item.hideWhenEmpty && isEmptyValue(item.value)));
  if (rows.length === 0) return null;
  return (
    <dl
      className={cn("grid items-baseline gap-x-4", dense ? "gap-y-1" : "gap-y-2.5", className)}
      style={{ gridTemplateColumns: `${labelWidth}px minmax(0, 1fr)`, ...style }}
      {...rest}
    >
      {rows.map((item, i) => (
        <div key={i} className="contents">
          <dt className="truncate text-sm text-ink-muted">{item.label}</dt>
          {/* Selectable: an address or a number is often copied from here. */}
          <dd className="selectable m-0 min-w-0 text-base break-words">
            {isEmptyValue(item.value) ? <span className="text-ink-subtle">—</span> : item.value}
          </dd>
        </div>
      ))}
    </dl>
  );
}
