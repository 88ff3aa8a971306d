import { useId, useLayoutEffect, useRef, type ReactNode, type Ref, type RefObject } from "react";
import { createPortal } from "react-dom";
import { cn } from "../../utils/cn";
import { trapTabKey } from "../../utils/focus";
import { isConsumed } from "../../utils/layers";
import { mergeRefs } from "../../utils/refs";
import { useFocusReturn } from "../../utils/use-focus-return";
import { useLayer } from "../../utils/use-layer";
import { Icon } from "../../icons";
import { IconButton } from "../icon-button";

/** Where the confirmation goes in a dialog's footer; every platform profile today says last. */
export type DialogButtonOrder = "confirm_last" | "confirm_first";
export type DialogSize = "sm" | "md" | "lg";

const WIDTH: Record<DialogSize, string> = { sm: "sm:max-w-sm", md: "sm:max-w-lg", lg: "sm:max-w-2xl" };

export interface DialogProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  /** In logical order: secondary actions first, the confirmation last. */
  actions?: readonly ReactNode[];
  /** A free footer; wins over `actions`. */
  footer?: ReactNode;
  buttonOrder?: DialogButtonOrder;
  size?: DialogSize;
  dismissible?: boolean;
  closeOnOverlayClick?: boolean;
  initialFocusRef?: RefObject<HTMLElement | null>;
  className?: string;
  /** The dialog surface. */
  ref?: Ref<HTMLDivElement>;
}

export function Dialog(props: DialogProps) {
  if (!props.open) return null;
  return <OpenDialog {...props} />;
}

function OpenDialog({
  onClose,
  title,
  description,
  children,
  actions,
  footer,
  buttonOrder = "confirm_last",
  size = "md",
  dismissible = true,
  closeOnOverlayClick = true,
  initialFocusRef,
  className,
  ref,
}: DialogProps) {
  const surfaceRef = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const descriptionId = useId();
  useLayer(true, onClose);
  useFocusReturn(true, surfaceRef);
  useLayoutEffect(() => {
    // The surface itself by default, so that the title is announced first.
    (initialFocusRef?.current ?? surfaceRef.current)?.focus();
  }, [initialFocusRef]);

  const ordered = actions ? (buttonOrder === "confirm_first" ? [...actions].reverse() : actions) : null;
  const foot = footer ?? (ordered && ordered.length > 0 ? ordered : null);

  return createPortal(
    <div className="fixed inset-0 z-50 flex items-center justify-center sm:p-6">
      <div
        aria-hidden
        data-dialog-overlay=""
        className="absolute inset-0 bg-overlay"
        style={{ animation: "norvel-fade-in var(--duration-fast) var(--ease-out-quint)" }}
        onPointerDown={(event) => {
          if (closeOnOverlayClick && !isConsumed(event.nativeEvent)) onClose();
        }}
      />
      <div
        ref={mergeRefs(surfaceRef, ref)}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={description ? descriptionId : undefined}
        tabIndex={-1}
        onKeyDown={(event) => {
          if (surfaceRef.current) trapTabKey(event, surfaceRef.current);
        }}
        className={cn(
          "relative flex w-full flex-col bg-surface-raised text-ink shadow-xl outline-none",
          // Narrow screens: the whole screen, clear of the system gesture bar.
          "h-full pb-[env(safe-area-inset-bottom)] sm:h-auto sm:max-h-[calc(100vh-3rem)] sm:rounded-xl sm:border sm:border-line sm:pb-0",
          WIDTH[size],
          className,
        )}
        style={{ animation: "norvel-pop-in var(--duration-normal) var(--ease-out-quint)" }}
      >
        {/* Plain blocks: a header or footer here would add a second banner or content-info landmark to the page. */}
        <div className="flex items-start gap-3 px-5 pt-5 pb-3">
          <div className="min-w-0 flex-1">
            <h2 id={titleId} className="text-lg leading-snug font-semibold">
              {title}
            </h2>
            {description && (
              <p id={descriptionId} className="mt-1 text-base text-ink-muted">
                {description}
              </p>
            )}
          </div>
          {dismissible && (
            <IconButton label="Fermer" icon={<Icon name="x" size={16} />} size="sm" onClick={onClose} className="-mt-0.5 -mr-1.5" />
          )}
        </div>
        {children !== undefined && <div className="min-h-0 flex-1 overflow-auto px-5 pb-4">{children}</div>}
        {foot && (
          <div className="mt-auto flex items-center justify-end gap-2 border-t border-line px-5 py-3">{foot}</div>
        )}
      </div>
    </div>,
    document.body,
  );
}
