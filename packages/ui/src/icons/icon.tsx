// The icon set: one frame for every drawing, the registry by name, and the fallback that keeps
// a screen standing when data names an icon that does not exist.
import type { SVGProps } from "react";
import { DRAWINGS, type IconName } from "./drawings";

export type { IconName };

export interface IconProps extends Omit<SVGProps<SVGSVGElement>, "children" | "name"> {
  /** Side of the square in pixels; 16 is the density of lists. */
  size?: number;
  /** Accessible name; without it the icon is decorative. */
  label?: string;
}

export type IconComponent = (props: IconProps) => React.JSX.Element;

// A plain function, not a component: a list draws hundreds of icons, each one element fewer for
// React to make and keep.
function svg({ name, size = 16, label, ...rest }: IconProps & { name: IconName }) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      focusable="false"
      data-icon={name}
      {...(label ? { role: "img", "aria-label": label } : { "aria-hidden": true })}
      {...rest}
    >
      {DRAWINGS[name]}
    </svg>
  );
}

export const iconNames = Object.keys(DRAWINGS) as IconName[];

export const icons = Object.fromEntries(
  iconNames.map((name) => {
    const Component: IconComponent = (props) => svg({ ...props, name });
    Object.defineProperty(Component, "name", { value: `Icon${name[0]!.toUpperCase()}${name.slice(1)}` });
    return [name, Component];
  }),
) as Record<IconName, IconComponent>;

export function isIconName(name: string): name is IconName {
  return Object.prototype.hasOwnProperty.call(DRAWINGS, name);
}

export interface IconByNameProps extends IconProps {
  /** Often comes from data (a search hit, a command): an unknown name falls back to "file". */
  name: IconName | (string & {});
}

export function Icon({ name, ...props }: IconByNameProps) {
  if (!isIconName(name)) {
    console.warn(`NorvelSuite — icône inconnue « ${name} », repli sur « file ».`);
    return svg({ ...props, name: "file" });
  }
  return svg({ ...props, name });
}
