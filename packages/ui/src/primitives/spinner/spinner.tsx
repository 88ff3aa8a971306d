import { useEffect, useRef, type ComponentPropsWithRef } from "react";
import { cn } from "../../utils/cn";

export type SpinnerSize = "xs" | "sm" | "md" | "lg";

const SIZE: Record<SpinnerSize, number> = { xs: 12, sm: 14, md: 16, lg: 24 };

export interface SpinnerProps extends Omit<ComponentPropsWithRef<"span">, "children"> {
  size?: SpinnerSize;
  label?: string;
  /**
   * Turns in eight steps a second instead of a continuous animation. For an indicator that stays
   * up for minutes: a continuous one has the window composited at the display's rate for as long
   * as it shows, which on a software renderer costs more than the work it stands for.
   */
  stepped?: boolean;
}

export const STEP_MS = 125;
const STEP_DEGREES = 45;
const REDUCED_MOTION = "(prefers-reduced-motion: reduce)";

// One timer for every stepped spinner shown, so that they move together in one frame.
const turning = new Set<SVGSVGElement>();
let timer: ReturnType<typeof setInterval> | null = null;
let angle = 0;

function motionAllowed(): boolean {
  return !(typeof window !== "undefined" && typeof window.matchMedia === "function" && window.matchMedia(REDUCED_MOTION).matches);
}

function step() {
  if (!motionAllowed()) return;
  angle = (angle + STEP_DEGREES) % 360;
  for (const svg of turning) svg.style.transform = `rotate(${angle}deg)`;
}

function turn(svg: SVGSVGElement): () => void {
  turning.add(svg);
  svg.style.transform = `rotate(${angle}deg)`;
  if (timer === null) timer = setInterval(step, STEP_MS);
  return () => {
    turning.delete(svg);
    if (turning.size === 0 && timer !== null) {
      clearInterval(timer);
      timer = null;
    }
  };
}

export function Spinner({ size = "md", label = "Chargement en cours", stepped = false, className, ...rest }: SpinnerProps) {
  const px = SIZE[size];
  const svg = useRef<SVGSVGElement>(null);
  useEffect(() => (stepped && svg.current ? turn(svg.current) : undefined), [stepped]);
  return (
    <span role="status" aria-label={label} className={cn("inline-flex shrink-0 text-current", className)} {...rest}>
      <svg
        ref={svg}
        width={px}
        height={px}
        viewBox="0 0 24 24"
        fill="none"
        aria-hidden
        focusable="false"
        className={stepped ? undefined : "animate-spin"}
      >
        <circle cx="12" cy="12" r="9" stroke="currentColor" strokeOpacity="0.2" strokeWidth="2.5" />
        <path d="M21 12a9 9 0 0 0-9-9" stroke="currentColor" strokeWidth="2.5" strokeLinecap="round" />
      </svg>
    </span>
  );
}
