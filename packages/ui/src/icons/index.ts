export { Icon, icons, iconNames, isIconName, type IconByNameProps, type IconComponent, type IconName, type IconProps } from "./icon";
export { FILE_KIND_ICONS, iconForFileKind } from "./file-kind";
export * from "./named";
