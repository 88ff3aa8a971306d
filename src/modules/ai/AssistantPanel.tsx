// The assistant in the dock: its provider's state, and the compact conversation.
import { Badge, Icon, IconButton, StatusDot } from "@norvel/ui";
import { useNavigation } from "../../app/navigation";
import { useServices } from "../../app/services";
import { Conversation } from "./Conversation";
import { useConversation } from "./useConversation";

export function AssistantPanel() {
  const state = useConversation();
  const { isDemo } = useServices();
  const setAssistantOpen = useNavigation((s) => s.setAssistantOpen);
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <header className="flex h-12 shrink-0 items-center gap-2 border-b border-line px-4">
        <h2 className="text-md font-semibold">NorvelIA</h2>
        <StatusDot
          tone={state.providerAvailable ? "success" : "danger"}
          label={state.providerAvailable ? "Fournisseur joignable" : "Fournisseur injoignable"}
          labelHidden
        />
        <span className="min-w-0 truncate text-xs text-ink-subtle">{state.providerLabel}</span>
        {state.sovereign && (
          <Badge size="sm" variant="success">
            souverain
          </Badge>
        )}
        <span className="flex-1" />
        <IconButton label="Nouvelle conversation" icon={<Icon name="plus" />} size="sm" tooltip onClick={state.reset} />
        <IconButton label="Fermer NorvelIA" icon={<Icon name="x" />} size="sm" tooltip onClick={() => setAssistantOpen(false)} />
      </header>
      {isDemo && <p className="shrink-0 border-b border-line bg-surface-sunken px-4 py-1.5 text-xs text-ink-muted">Réponses de démonstration — aucun modèle n’est interrogé.</p>}
      <Conversation state={state} compact />
    </div>
  );
}
