// Asking the assistant from anywhere: the question waits in the intention slot for the
// conversation view, and the dock opens.
import { poserIntention } from "./intentions";
import { useNavigation } from "./navigation";

export function askAi(question?: string): void {
  poserIntention(question === undefined ? { type: "ai.ask" } : { type: "ai.ask", question });
  useNavigation.getState().setAssistantOpen(true);
}
