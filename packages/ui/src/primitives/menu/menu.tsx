import { useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode, type Ref } from "react";
import { cn } from "../../utils/cn";
import type { Align, Placement } from "../../utils/floating";
import type { FloatingAnchor } from "../../utils/use-floating";
import { Icon, type IconName } from "../../icons";
import { Kbd } from "../kbd";
import { Popover } from "../popover";

export interface MenuItem {
  id: string;
  label: string;
  icon?: IconName;
  /** Shown on the right, e.g. "Ctrl+R". */
  shortcut?: string;
  destructive?: boolean;
  disabled?: boolean;
  /** Defined: a toggle item with a check mark when true. */
  checked?: boolean;
  description?: string;
  onSelect?: () => void;
  separator?: false;
}

export interface MenuSeparator {
  separator: true;
  id?: string;
}

export type MenuEntry = MenuItem | MenuSeparator;

export function isMenuSeparator(entry: MenuEntry): entry is MenuSeparator {
  return entry.separator === true;
}

function selectable(entry: MenuEntry | undefined): entry is MenuItem {
  return entry !== undefined && !isMenuSeparator(entry) && !entry.disabled;
}

/** The next selectable index from `from` in direction `step`, wrapping; -1 when there is none. */
export function nextSelectable(entries: readonly MenuEntry[], from: number, step: 1 | -1): number {
  const n = entries.length;
  for (let k = 1; k <= n; k += 1) {
    const i = (((from + step * k) % n) + n) % n;
    if (selectable(entries[i])) return i;
  }
  return -1;
}

export interface MenuProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  anchor: FloatingAnchor;
  entries: readonly MenuEntry[];
  label?: string;
  placement?: Placement;
  align?: Align;
  offset?: number;
  className?: string;
  ignoreOutside?: readonly (HTMLElement | null)[];
  /** The menu surface. */
  ref?: Ref<HTMLDivElement>;
  /** Where the surface is placed in the document (see the popover's). */
  container?: HTMLElement | null;
}

export function Menu({ open, ...rest }: MenuProps) {
  if (!open) return null;
  return <OpenMenu {...rest} />;
}

function OpenMenu({
  onOpenChange,
  anchor,
  entries,
  label,
  placement = "bottom",
  align = "start",
  offset = 6,
  className,
  ignoreOutside,
  ref,
  container,
}: Omit<MenuProps, "open">) {
  const [active, setActive] = useState(() => nextSelectable(entries, -1, 1));
  const items = useRef<(HTMLButtonElement | null)[]>([]);

  useLayoutEffect(() => {
    if (active >= 0) items.current[active]?.focus();
  }, [active]);

  const choose = (item: MenuItem) => {
    if (item.disabled) return;
    onOpenChange(false);
    item.onSelect?.();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    switch (event.key) {
      case "ArrowDown":
        event.preventDefault();
        setActive((i) => nextSelectable(entries, i < 0 ? -1 : i, 1));
        break;
      case "ArrowUp":
        event.preventDefault();
        setActive((i) => nextSelectable(entries, i < 0 ? entries.length : i, -1));
        break;
      case "Home":
        event.preventDefault();
        setActive(nextSelectable(entries, -1, 1));
        break;
      case "End":
        event.preventDefault();
        setActive(nextSelectable(entries, entries.length, -1));
        break;
      case "Tab":
        event.preventDefault();
        onOpenChange(false);
        break;
    }
  };

  return (
    <Popover
      open
      container={container}
      onOpenChange={onOpenChange}
      anchor={anchor}
      placement={placement}
      align={align}
      offset={offset}
      role="menu"
      aria-label={label}
      trapFocus={false}
      ignoreOutside={ignoreOutside}
      onKeyDown={onKeyDown}
      ref={ref}
      className={cn("min-w-56 p-1", className)}
    >
      {entries.map((entry, index) =>
        isMenuSeparator(entry) ? (
          <div key={entry.id ?? `sep-${index}`} role="separator" className="mx-1 my-1 h-px bg-line" />
        ) : (
          <MenuItemButton
            key={entry.id}
            item={entry}
            active={index === active}
            ref={(el) => {
              items.current[index] = el;
            }}
            onPointerMove={() => {
              if (!entry.disabled && active !== index) setActive(index);
            }}
            onChoose={() => choose(entry)}
          />
        ),
      )}
    </Popover>
  );
}

function MenuItemButton({
  item,
  active,
  ref,
  onPointerMove,
  onChoose,
}: {
  item: MenuItem;
  active: boolean;
  ref: (el: HTMLButtonElement | null) => void;
  onPointerMove: () => void;
  onChoose: () => void;
}) {
  const checkable = item.checked !== undefined;
  let lead: ReactNode = null;
  if (checkable) lead = item.checked ? <Icon name="check" size={15} /> : <span className="size-[15px]" />;
  return (
    <button
      ref={ref}
      type="button"
      role={checkable ? "menuitemcheckbox" : "menuitem"}
      aria-checked={checkable ? item.checked : undefined}
      disabled={item.disabled}
      tabIndex={active ? 0 : -1}
      data-active={active || undefined}
      data-destructive={item.destructive || undefined}
      onPointerMove={onPointerMove}
      onClick={onChoose}
      className={cn(
        "flex w-full cursor-pointer items-center gap-2.5 rounded-md px-2 py-1.5 text-left text-base outline-none",
        "text-ink data-[active]:bg-surface-hover disabled:cursor-not-allowed disabled:opacity-50",
        item.destructive && "text-danger-600",
      )}
    >
      {lead}
      {item.icon && <Icon name={item.icon} size={16} className={item.destructive ? undefined : "text-ink-muted"} />}
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="truncate">{item.label}</span>
        {item.description && <span className="truncate text-xs text-ink-muted">{item.description}</span>}
      </span>
      {item.shortcut && <Kbd keys={item.shortcut} size="sm" className="ml-4" />}
    </button>
  );
}
