import {
  cloneElement,
  isValidElement,
  useEffect,
  useId,
  useMemo,
  useRef,
  useState,
  type FocusEvent,
  type ReactElement,
  type ReactNode,
  type Ref,
} from "react";
import { createPortal } from "react-dom";
import { cn } from "../../utils/cn";
import { mergeRefs } from "../../utils/refs";
import type { Placement } from "../../utils/floating";
import { floatingStyle, useFloating } from "../../utils/use-floating";
import { Kbd } from "../kbd";

export interface TooltipProps {
  content: ReactNode;
  placement?: Placement;
  delay?: number;
  disabled?: boolean;
  shortcut?: string;
  children: ReactNode;
  className?: string;
  /** The trigger's wrapper, like the main element of every other primitive. */
  ref?: Ref<HTMLSpanElement>;
}

export function Tooltip({ content, placement = "top", delay = 420, disabled = false, shortcut, children, className, ref }: TooltipProps) {
  const [open, setOpen] = useState(false);
  const triggerRef = useRef<HTMLSpanElement>(null);
  const surfaceRef = useRef<HTMLDivElement>(null);
  const setTriggerRef = useMemo(() => mergeRefs(triggerRef, ref), [ref]);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const id = useId();
  const empty = content === null || content === undefined || content === false || content === "";
  const active = open && !disabled && !empty;
  const position = useFloating(active, triggerRef.current, surfaceRef, { placement, align: "center", offset: 6, padding: 8 });

  const cancel = () => {
    clearTimeout(timer.current);
    timer.current = undefined;
  };
  const close = () => {
    cancel();
    setOpen(false);
  };
  useEffect(() => cancel, []);

  const child =
    isValidElement<{ "aria-describedby"?: string }>(children) && active
      ? cloneElement(children as ReactElement<{ "aria-describedby"?: string }>, { "aria-describedby": id })
      : children;

  return (
    <span
      ref={setTriggerRef}
      className="inline-flex"
      onPointerEnter={(e) => {
        if (e.pointerType === "touch" || disabled || empty) return;
        cancel();
        timer.current = setTimeout(() => setOpen(true), delay);
      }}
      onPointerLeave={close}
      onPointerDown={close}
      onFocus={(e: FocusEvent) => {
        // Keyboard focus only: a click also focuses, and must not pop a tooltip.
        if (disabled || empty) return;
        if (e.target instanceof Element && e.target.matches(":focus-visible")) {
          cancel();
          setOpen(true);
        }
      }}
      onBlur={close}
      onKeyDown={(e) => {
        if (e.key === "Escape" && open) close();
      }}
    >
      {child}
      {active &&
        createPortal(
          <div
            ref={surfaceRef}
            id={id}
            role="tooltip"
            data-placement={position?.placement}
            className={cn(
              "pointer-events-none z-[60] flex max-w-xs items-center gap-2 rounded-sm bg-ink px-2 py-1 text-xs text-canvas shadow-md",
              className,
            )}
            style={{
              ...floatingStyle(position),
              animation: "norvel-fade-in var(--duration-instant) var(--ease-out-quint)",
            }}
          >
            <span>{content}</span>
            {shortcut && <Kbd keys={shortcut} size="sm" className="opacity-80" />}
          </div>,
          document.body,
        )}
    </span>
  );
}
