import type { ReactNode } from "react";
import { cn } from "../../utils/cn";
import type { Placement } from "../../utils/floating";
import { Button, type ButtonProps } from "../button";
import { Tooltip } from "../tooltip";

export type IconButtonSize = "sm" | "md" | "lg";

const SIZE: Record<IconButtonSize, string> = { sm: "size-6 rounded-sm", md: "size-8", lg: "size-10" };

export interface IconButtonProps extends Omit<ButtonProps, "size" | "iconLeft" | "iconRight" | "children" | "block"> {
  /** The accessible name: an icon alone says nothing to a screen reader. */
  label: string;
  icon: ReactNode;
  size?: IconButtonSize;
  /** true: the label; a text: that text. */
  tooltip?: boolean | string;
  tooltipPlacement?: Placement;
  /** Pressed look of a toggle; also sets aria-pressed. */
  active?: boolean;
}

export function IconButton({
  label,
  icon,
  variant = "ghost",
  size = "md",
  tooltip = false,
  tooltipPlacement = "bottom",
  active,
  className,
  ...rest
}: IconButtonProps) {
  const button = (
    <Button
      variant={variant}
      size="icon"
      aria-label={label}
      aria-pressed={active}
      data-state={active === undefined ? undefined : active ? "on" : "off"}
      className={cn(SIZE[size], active && "bg-surface-active text-ink", className)}
      {...rest}
    >
      {icon}
    </Button>
  );
  if (tooltip === false) return button;
  return (
    <Tooltip content={tooltip === true ? label : tooltip} placement={tooltipPlacement}>
      {button}
    </Tooltip>
  );
}
