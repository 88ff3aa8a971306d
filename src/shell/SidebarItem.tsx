// One entry of the sidebar. An active entry is marked three ways (background, ink, a bar on its
// left edge), so that no single cue carries the state alone.
import { Badge, cn, Icon, Tooltip, type IconName } from "@norvel/ui";

export type SidebarCountTone = "neutral" | "accent" | "danger";

export interface SidebarItemProps {
  readonly label: string;
  readonly icon: IconName;
  readonly active: boolean;
  readonly collapsed: boolean;
  readonly count?: number;
  readonly countTone?: SidebarCountTone;
  readonly onSelect: () => void;
  /** Shown beside the label in the folded tooltip, as the platform writes it. */
  readonly shortcut?: string;
}

export function SidebarItem({ label, icon, active, collapsed, count, countTone = "neutral", onSelect, shortcut }: SidebarItemProps) {
  const counted = count !== undefined && count > 0;
  const button = (
    <button
      type="button"
      aria-current={active ? "page" : undefined}
      aria-label={collapsed ? (counted ? `${label} (${count})` : label) : undefined}
      data-state={active ? "active" : "inactive"}
      onClick={onSelect}
      className={cn(
        "relative flex h-8 w-full items-center gap-2.5 rounded-md px-2.5 text-left text-base text-ink-muted transition-colors duration-(--duration-fast) hover:bg-surface-hover hover:text-ink",
        active && "bg-surface-selected text-ink hover:bg-surface-selected",
        collapsed && "justify-center px-0",
      )}
    >
      {active && <span aria-hidden className="absolute top-1.5 bottom-1.5 left-0 w-[3px] rounded-full bg-accent" />}
      <Icon name={icon} size={17} className="shrink-0" />
      {!collapsed && <span className="min-w-0 flex-1 truncate">{label}</span>}
      {counted &&
        (collapsed ? (
          <span aria-hidden className={cn("absolute top-1 right-2 size-2 rounded-full", countTone === "danger" ? "bg-danger-500" : "bg-accent")} />
        ) : (
          <Badge size="sm" variant={countTone} count={count} />
        ))}
    </button>
  );
  if (!collapsed) return button;
  return (
    <Tooltip content={label} shortcut={shortcut} placement="right">
      {button}
    </Tooltip>
  );
}
