// What executing a palette command does, first applicable rule: its own gesture, its intent,
// the two commands with a gesture of the frame, then its target, turned into the intention the
// target's screen takes when it carries an action.
import type { CommandDefinition, CommandIntent } from "@norvel/core";
import type { NavigationTarget } from "@norvel/types";
import { poserIntention, type Intention } from "../../app/intentions";
import { sousGarde } from "../../app/navigation";

export interface CommandEffects {
  navigate(target: NavigationTarget): void;
  dispatch(intent: CommandIntent): void;
  openAssistant(): void;
}

/** The intention a target's `action` parameter stands for, if any. */
export function intentionOfTarget(target: NavigationTarget): Intention | null {
  const action = target.params?.action;
  if (action === undefined) return null;
  switch (`${target.module}:${action}`) {
    case "cloud:new-folder":
      return { type: "cloud.newFolder" };
    case "cloud:upload":
      return { type: "cloud.upload" };
    case "tasks:new":
      return { type: "tasks.new" };
    case "calendar:new":
      return { type: "calendar.new" };
    case "contacts:new":
      return { type: "contacts.new" };
    default:
      return null;
  }
}

export function executeCommand(command: CommandDefinition, effects: CommandEffects): void {
  if (command.run) {
    command.run({ navigate: effects.navigate, dispatch: effects.dispatch });
    return;
  }
  if (command.intent) {
    effects.dispatch(command.intent);
    return;
  }
  if (command.id === "mail.compose") {
    sousGarde(() => {
      poserIntention({ type: "mail.compose" });
      effects.navigate({ module: "mail" });
    });
    return;
  }
  if (command.id === "ai.ask") {
    effects.openAssistant();
    return;
  }
  if (command.target) {
    const target = command.target;
    const intention = intentionOfTarget(target);
    // The intention only once the screen's guards let the move go.
    sousGarde(() => {
      if (intention) poserIntention(intention);
      effects.navigate(target);
    });
  }
}
