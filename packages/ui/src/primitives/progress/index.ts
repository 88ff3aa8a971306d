export { Progress, progressRatio, type ProgressProps, type ProgressTone } from "./progress";
