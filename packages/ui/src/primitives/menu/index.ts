export { Menu, isMenuSeparator, type MenuEntry, type MenuItem, type MenuProps, type MenuSeparator } from "./menu";
export { ContextMenu, type ContextMenuProps } from "./context-menu";
