export { BUTTON_SIZE_CLASS, BUTTON_VARIANT_CLASS, Button, type ButtonProps, type ButtonSize, type ButtonVariant } from "./button";
