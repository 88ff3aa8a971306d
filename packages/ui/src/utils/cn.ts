// Class composition for the kit: later classes win over earlier conflicting ones, so a
// caller's className always beats the primitive's own.
import { clsx, type ClassValue } from "clsx";
import { extendTailwindMerge } from "tailwind-merge";

// The style sheet's own scale names, so that e.g. `text-2xs` and `text-md` conflict with `text-sm`.
const merge = extendTailwindMerge({
  extend: {
    theme: {
      text: ["2xs", "md"],
      spacing: ["titlebar", "sidebar", "sidebar-collapsed"],
      font: ["display"],
      ease: ["out-quint", "in-out-quad"],
    },
  },
});

export type { ClassValue };

export function cn(...values: ClassValue[]): string {
  return merge(clsx(values));
}
