import { useEffect, useLayoutEffect, useRef, type AriaRole, type KeyboardEvent, type ReactNode, type Ref } from "react";
import { createPortal } from "react-dom";
import { cn } from "../../utils/cn";
import type { Align, Placement } from "../../utils/floating";
import { getFocusableElements, trapTabKey } from "../../utils/focus";
import { consumeEvent } from "../../utils/layers";
import { mergeRefs } from "../../utils/refs";
import { anchorElement, floatingStyle, useFloating, type FloatingAnchor } from "../../utils/use-floating";
import { useFocusReturn } from "../../utils/use-focus-return";
import { useLayer } from "../../utils/use-layer";

export interface PopoverProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** An element, or a point (a rectangle without size) for a context menu. */
  anchor: FloatingAnchor;
  placement?: Placement;
  align?: Align;
  offset?: number;
  matchAnchorWidth?: boolean;
  trapFocus?: boolean;
  /** Elements whose pointer-downs do not close the popover. */
  ignoreOutside?: readonly (HTMLElement | null)[];
  role?: AriaRole;
  "aria-label"?: string;
  "aria-labelledby"?: string;
  onKeyDown?: (event: KeyboardEvent<HTMLDivElement>) => void;
  className?: string;
  id?: string;
  ref?: Ref<HTMLDivElement>;
  /**
   * Where the surface is placed in the document (the page's end by default): a surface that
   * belongs to a landmark (the account menu of the navigation) is placed inside it. The surface is
   * positioned on the viewport either way.
   */
  container?: HTMLElement | null;
  children: ReactNode;
}

export function Popover(props: PopoverProps) {
  if (!props.open) return null;
  return <OpenPopover {...props} />;
}

function OpenPopover({
  onOpenChange,
  anchor,
  placement = "bottom",
  align = "start",
  offset = 6,
  matchAnchorWidth = false,
  trapFocus = true,
  ignoreOutside,
  role = "dialog",
  onKeyDown,
  className,
  id,
  ref,
  container,
  children,
  ...aria
}: PopoverProps) {
  const surfaceRef = useRef<HTMLDivElement>(null);
  const position = useFloating(true, anchor, surfaceRef, { placement, align, offset, padding: 8 });
  const close = () => onOpenChange(false);
  useLayer(true, close);
  useFocusReturn(true, surfaceRef);

  const closeRef = useRef(close);
  closeRef.current = close;
  const ignoreRef = useRef(ignoreOutside);
  ignoreRef.current = ignoreOutside;
  useEffect(() => {
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target;
      if (!(target instanceof Node)) return;
      if (surfaceRef.current?.contains(target)) return;
      if (anchorElement(anchor)?.contains(target)) return;
      if (ignoreRef.current?.some((el) => el?.contains(target))) return;
      consumeEvent(event);
      closeRef.current();
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    return () => document.removeEventListener("pointerdown", onPointerDown, true);
  }, [anchor]);

  useLayoutEffect(() => {
    if (!trapFocus) return;
    const surface = surfaceRef.current;
    if (!surface) return;
    (getFocusableElements(surface)[0] ?? surface).focus();
  }, [trapFocus]);

  const minWidth = matchAnchorWidth ? anchorElement(anchor)?.offsetWidth : undefined;

  return createPortal(
    <div
      ref={mergeRefs(surfaceRef, ref)}
      id={id}
      role={role}
      tabIndex={-1}
      {...aria}
      data-state="open"
      data-placement={position?.placement}
      onKeyDown={(event) => {
        onKeyDown?.(event);
        if (!event.defaultPrevented && trapFocus && surfaceRef.current) trapTabKey(event, surfaceRef.current);
      }}
      className={cn(
        "z-50 max-h-[min(28rem,calc(100vh-2rem))] overflow-auto rounded-lg border border-line bg-surface-raised text-ink shadow-lg outline-none",
        className,
      )}
      style={{
        ...floatingStyle(position),
        minWidth,
        animation: "norvel-pop-in var(--duration-fast) var(--ease-out-quint)",
      }}
    >
      {children}
    </div>,
    container ?? document.body,
  );
}
