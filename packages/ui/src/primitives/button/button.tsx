import type { ComponentPropsWithRef, ReactNode } from "react";
import { cn } from "../../utils/cn";
import { Spinner, type SpinnerSize } from "../spinner";

export type ButtonVariant = "primary" | "secondary" | "ghost" | "subtle" | "danger";
export type ButtonSize = "sm" | "md" | "lg" | "icon";

/** Also for controls that must look like buttons (a link, a file label). */
export const BUTTON_VARIANT_CLASS: Readonly<Record<ButtonVariant, string>> = {
  primary: "bg-accent text-accent-ink shadow-sm hover:bg-accent-hover active:bg-accent-active",
  // The raised surface keeps the button visible on panels in the dark theme.
  secondary: "border border-line bg-surface-raised text-ink shadow-xs hover:border-line-strong hover:bg-surface-hover active:bg-surface-active",
  ghost: "bg-transparent text-ink hover:bg-surface-hover active:bg-surface-active",
  subtle: "bg-surface-sunken text-ink-muted hover:bg-surface-hover hover:text-ink active:bg-surface-active",
  danger: "bg-danger-600 text-accent-ink shadow-sm hover:bg-danger-500 active:bg-danger-600",
};

export const BUTTON_SIZE_CLASS: Readonly<Record<ButtonSize, string>> = {
  sm: "h-7 gap-1.5 rounded-sm px-2.5 text-xs",
  md: "h-8 gap-2 rounded-md px-3 text-base",
  lg: "h-10 gap-2 rounded-md px-4 text-md",
  icon: "size-8 rounded-md p-0",
};

const SPINNER_SIZE: Record<ButtonSize, SpinnerSize> = { sm: "xs", md: "sm", icon: "sm", lg: "md" };

export interface ButtonProps extends Omit<ComponentPropsWithRef<"button">, "type"> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  loading?: boolean;
  iconLeft?: ReactNode;
  iconRight?: ReactNode;
  block?: boolean;
  type?: "button" | "submit" | "reset";
}

export function Button({
  variant = "primary",
  size = "md",
  loading = false,
  iconLeft,
  iconRight,
  block = false,
  type = "button",
  disabled,
  className,
  children,
  ...rest
}: ButtonProps) {
  // Loading disables unless the caller decided otherwise (keyboard activation kept on purpose).
  const isDisabled = disabled ?? loading;
  return (
    <button
      type={type}
      disabled={isDisabled}
      aria-busy={loading || undefined}
      data-variant={variant}
      data-loading={loading || undefined}
      className={cn(
        "relative inline-flex shrink-0 cursor-pointer items-center justify-center font-medium whitespace-nowrap select-none",
        "transition-colors duration-(--duration-fast)",
        BUTTON_VARIANT_CLASS[variant],
        BUTTON_SIZE_CLASS[size],
        block && "w-full",
        loading && "pointer-events-none",
        disabled === true && "cursor-not-allowed opacity-50",
        className,
      )}
      {...rest}
    >
      <span className={cn("inline-flex min-w-0 items-center justify-center gap-[inherit]", loading && "invisible")}>
        {iconLeft}
        {children}
        {iconRight}
      </span>
      {loading && (
        <span className="absolute inset-0 flex items-center justify-center">
          <Spinner size={SPINNER_SIZE[size]} label="Traitement en cours" />
        </span>
      )}
    </button>
  );
}
