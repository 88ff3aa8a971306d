// The conversation view shared by the dock's panel (compact) and the assistant's page: messages,
// the proposals waiting for the user, the published context and the question field.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { DEMO_SCENARIO } from "@norvel/core";
import type { AiContextEntityKind, AiMessage, ModuleId } from "@norvel/types";
import { Badge, Button, cn, Icon, KeyValueList, Textarea, type IconName } from "@norvel/ui";
import { useAiContext } from "../../app/ai-context";
import { useIntention } from "../../app/intentions";
import { useNavigation } from "../../app/navigation";
import { useSessionIfAny } from "../../app/session";
import { Monogram } from "../../shell/Monogram";
import { Markdown } from "./markdown";
import type { ConversationState } from "./useConversation";

const client = DEMO_SCENARIO.clientSurname;

/** The demonstration's suggestions name its client; a real session's name nobody it may not know. */
export function suggestionsFor(module: ModuleId, demo: boolean): readonly string[] {
  const named = (withClient: string, without: string) => (demo ? withClient : without);
  const byModule: Readonly<Partial<Record<ModuleId, readonly string[]>>> = {
    mail: ["Résume cette conversation.", "Prépare une réponse.", "Crée une tâche à partir de ce message."],
    cloud: [
      "Résume ce document.",
      named(`Trouve les documents concernant le client ${client}.`, "Trouve les documents concernant un client."),
      "Quels fichiers ont changé cette semaine ?",
    ],
    calendar: ["Prépare ma journée de demain.", "Trouve un créneau d’une heure cette semaine.", "Y a-t-il des conflits dans mon agenda ?"],
    tasks: ["Qu’est-ce qui est en retard ?", "Organise mes tâches par priorité."],
    contacts: ["Résume mes échanges avec ce contact."],
  };
  return (
    byModule[module] ?? [
      "Prépare ma journée.",
      named(`Où en est le devis ${client} ?`, "Où en sont mes devis en cours ?"),
      named(`Retrouve le dernier contrat envoyé à ${client}.`, "Retrouve le dernier contrat envoyé."),
    ]
  );
}

const ENTITY_ICONS: Readonly<Record<AiContextEntityKind, IconName>> = {
  email: "mail",
  thread: "mail",
  file: "file",
  folder: "folder",
  event: "calendar",
  task: "check",
  contact: "user",
  selection: "sparkles",
};

function AssistantMessage({ message }: { message: AiMessage }) {
  const navigate = useNavigation((s) => s.navigate);
  return (
    <div className="flex gap-2.5">
      <Icon name="sparkles" size={16} className="mt-1 shrink-0 text-accent" />
      <div className="min-w-0 flex-1">
        {message.content !== "" && <Markdown text={message.content} />}
        {message.error && <p className="mt-1 text-sm text-danger-600">{message.error}</p>}
        {(message.toolCalls ?? []).map((call) => (
          <p key={call.id} className="mt-1 text-xs text-ink-subtle">
            {call.status === "done" ? `${call.name} — consulté` : `${call.name}…`}
          </p>
        ))}
        {(message.citations ?? []).length > 0 && (
          <ul className="mt-2 flex flex-wrap gap-1.5" aria-label="Sources">
            {(message.citations ?? []).map((citation, i) => (
              <li key={`${citation.label}-${i}`}>
                <button
                  type="button"
                  onClick={() => navigate(citation.target)}
                  className="inline-flex max-w-[240px] items-center gap-1 rounded-sm border border-line px-1.5 py-0.5 text-xs text-ink-muted hover:bg-surface-hover hover:text-ink"
                >
                  <Icon name="externalLink" size={12} className="shrink-0" />
                  <span className="truncate">{citation.label}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}

export function Conversation({ state, compact = false }: { readonly state: ConversationState; readonly compact?: boolean }) {
  const context = useAiContext();
  const [draft, setDraft] = useState("");
  const field = useRef<HTMLTextAreaElement>(null);
  const end = useRef<HTMLDivElement>(null);
  const { messages, streaming, busy, error, actions, providerAvailable } = state;

  // The user reads a question handed from elsewhere before sending it.
  useIntention("ai.ask", (intention) => {
    if (intention.question && intention.question.trim() !== "") {
      setDraft(intention.question);
      field.current?.focus();
    }
  });

  useEffect(() => {
    end.current?.scrollIntoView?.({ block: "end" });
  }, [messages.length, streaming]);

  // One row that grows with the question, up to its maximum height.
  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, 160)}px`;
  }, [draft]);

  const send = () => {
    const text = draft.trim();
    if (text === "" || !providerAvailable) return;
    setDraft("");
    void state.ask(text);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      send();
    }
  };

  const shown = messages.filter((m) => m.role === "user" || m.role === "assistant");
  const empty = shown.length === 0 && streaming === "";
  const suggestions = suggestionsFor(context.module, useSessionIfAny()?.status !== "connected");

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className={cn("min-h-0 flex-1 overflow-y-auto", compact ? "px-4 py-3" : "px-6 py-5")}>
        {empty ? (
          <div className="flex flex-col items-center py-6 text-center">
            <Monogram size={compact ? 32 : 44} />
            <Badge variant="accent" className="mt-3">
              Disponible prochainement
            </Badge>
            <p className="mt-2 text-md font-semibold">NorvelIA arrive bientôt</p>
            <p className="mt-1 max-w-md text-sm text-ink-muted">
              L’assistant cherchera dans vos mails, fichiers, contacts, agenda et tâches, et vous proposera toute action ayant un effet avant de l’exécuter.
            </p>
          </div>
        ) : (
          <div className="flex flex-col gap-4">
            {shown.map((message) =>
              message.role === "user" ? (
                <div key={message.id} className="flex justify-end">
                  <p className="selectable max-w-[85%] rounded-lg bg-accent-soft px-3 py-2 text-base whitespace-pre-wrap">{message.content}</p>
                </div>
              ) : (
                <AssistantMessage key={message.id} message={message} />
              ),
            )}
            {streaming !== "" && (
              <div className="flex gap-2.5" aria-live="polite">
                <Icon name="sparkles" size={16} className="mt-1 shrink-0 text-accent" />
                <div className="min-w-0 flex-1">
                  <Markdown text={streaming} />
                  <span aria-hidden className="inline-block h-4 w-1.5 animate-pulse bg-ink-muted align-middle" />
                </div>
              </div>
            )}
            {actions.map((action) => (
              <section key={action.id} aria-label={action.title} className="rounded-lg border border-line bg-surface-raised p-3 shadow-xs">
                <p className="text-sm font-semibold">{action.title}</p>
                <p className="mt-0.5 text-sm text-ink-muted">{action.summary}</p>
                <KeyValueList className="mt-2" dense labelWidth={compact ? 96 : 128} items={action.preview.map((f) => ({ label: f.label, value: f.value }))} />
                <div className="mt-3 flex justify-end gap-2">
                  <Button variant="secondary" size="sm" onClick={() => void state.reject(action.id)}>
                    Annuler
                  </Button>
                  <Button size="sm" onClick={() => void state.confirm(action.id)}>
                    {action.title}
                  </Button>
                </div>
              </section>
            ))}
          </div>
        )}
        {error && (
          <p role="alert" className="mt-4 rounded-md border border-danger-500/40 bg-danger-500/10 px-3 py-2 text-sm text-danger-600">
            {error}
          </p>
        )}
        <div ref={end} />
      </div>
      <div className={cn("shrink-0 border-t border-line", compact ? "p-3" : "px-6 py-4")}>
        {empty && (
          <div className="mb-2 flex flex-wrap gap-1.5">
            {suggestions.map((s) => (
              <Button key={s} variant="secondary" size="sm" disabled={!providerAvailable || busy} onClick={() => void state.ask(s)}>
                {s}
              </Button>
            ))}
          </div>
        )}
        {context.entities.length > 0 && (
          <ul className="mb-2 flex flex-wrap gap-1.5" aria-label="Éléments ouverts">
            {context.entities.map((entity) => (
              <li key={`${entity.kind}:${entity.id}`} className="inline-flex items-center gap-1 rounded-sm bg-surface-sunken px-1.5 py-0.5 text-xs text-ink-muted">
                <Icon name={ENTITY_ICONS[entity.kind] ?? "sparkles"} size={12} className="shrink-0" />
                <span className="max-w-[220px] truncate">{entity.label}</span>
              </li>
            ))}
          </ul>
        )}
        {!providerAvailable && <p className="mb-2 text-xs text-ink-subtle">Aucun fournisseur d’IA joignable. Configurez-le dans Paramètres → NorvelIA.</p>}
        <div className="flex items-end gap-2">
          <Textarea
            ref={field}
            rows={1}
            aria-label="Votre question"
            placeholder="Posez votre question…"
            value={draft}
            disabled={!providerAvailable}
            onChange={(e) => setDraft(e.target.value)}
            onKeyDown={onKeyDown}
            style={{ resize: "none", maxHeight: 160 }}
            className="flex-1"
          />
          {busy ? (
            <Button variant="secondary" onClick={state.stop}>
              Arrêter
            </Button>
          ) : (
            <Button onClick={send} disabled={draft.trim() === "" || !providerAvailable}>
              Envoyer
            </Button>
          )}
        </div>
      </div>
    </div>
  );
}
