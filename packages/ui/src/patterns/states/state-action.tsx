import { Button } from "../../primitives/button";
import { Icon, type IconName } from "../../icons";

export interface StateActionSpec {
  label: string;
  onClick: () => void;
  icon?: IconName;
}

export interface StateActionProps extends StateActionSpec {
  tone?: "primary" | "secondary";
}

export function StateAction({ label, onClick, icon, tone = "primary" }: StateActionProps) {
  return (
    <Button variant={tone} onClick={onClick} iconLeft={icon ? <Icon name={icon} size={15} /> : undefined}>
      {label}
    </Button>
  );
}
