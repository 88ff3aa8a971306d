export { Input, type InputProps } from "./input";
export { FIELD_CONTROL, FIELD_INVALID, FIELD_SHELL, FIELD_SIZE, type InputSize } from "./field-shell";
