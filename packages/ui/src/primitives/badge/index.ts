export { Badge, badgeCountText, type BadgeProps, type BadgeSize, type BadgeVariant } from "./badge";
