import { useState, type ComponentPropsWithRef, type MouseEvent } from "react";
import { pointRect, type AnchorRect } from "../../utils/floating";
import { composeHandlers } from "../../utils/events";
import { Menu, type MenuEntry } from "./menu";

export interface ContextMenuProps extends ComponentPropsWithRef<"div"> {
  entries: readonly MenuEntry[];
  disabled?: boolean;
  label?: string;
}

export function ContextMenu({ entries, disabled = false, label, onContextMenu, children, ...rest }: ContextMenuProps) {
  const [point, setPoint] = useState<AnchorRect | null>(null);
  const open = (event: MouseEvent<HTMLDivElement>) => {
    if (disabled || entries.length === 0) return;
    // A right click inside the open menu (a portal, but a React child) is not ours.
    if (!(event.target instanceof Node) || !event.currentTarget.contains(event.target)) return;
    event.preventDefault();
    setPoint(pointRect(event.clientX, event.clientY));
  };
  return (
    <div onContextMenu={composeHandlers(onContextMenu, open)} {...rest}>
      {children}
      <Menu
        open={point !== null}
        onOpenChange={(next) => {
          if (!next) setPoint(null);
        }}
        anchor={point}
        entries={entries}
        label={label}
        placement="bottom"
        align="start"
        offset={2}
      />
    </div>
  );
}
