// The frame shared by text fields and selects: the border and the focus ring sit on the
// wrapper, so the ring is drawn outside the border and around prefix and suffix alike.

export type InputSize = "sm" | "md";

export const FIELD_SIZE: Readonly<Record<InputSize, string>> = {
  sm: "h-7 text-xs",
  md: "h-8 text-base",
};

export const FIELD_SHELL =
  "flex items-center gap-2 rounded-md border border-line bg-surface px-2.5 text-ink shadow-xs transition-[border-color,box-shadow] duration-(--duration-fast) " +
  "hover:border-line-strong focus-within:border-focus focus-within:ring-3 focus-within:ring-focus/20 " +
  "has-[:disabled]:cursor-not-allowed has-[:disabled]:opacity-50";

export const FIELD_INVALID = "border-danger-500 hover:border-danger-500 focus-within:border-danger-500 focus-within:ring-danger-500/20";

/** The bare control inside the frame. */
export const FIELD_CONTROL = "min-w-0 flex-1 bg-transparent text-inherit outline-none placeholder:text-ink-subtle disabled:cursor-not-allowed";

/** Invalid by the prop or by the aria-invalid that a Field hands to its control. */
export function isInvalidControl(invalid: boolean, ariaInvalid: unknown): boolean {
  return invalid || ariaInvalid === true || ariaInvalid === "true";
}
