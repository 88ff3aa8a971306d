export { AiModule } from "./AiModule";
export { AssistantPanel } from "./AssistantPanel";
