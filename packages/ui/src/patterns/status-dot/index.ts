export { StatusDot, type StatusDotProps, type StatusTone } from "./status-dot";
