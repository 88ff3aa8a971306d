export { Kbd, splitAccelerator, type KbdProps, type KbdSize } from "./kbd";
