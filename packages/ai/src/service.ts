// The assistant: a tool loop over a model provider that reads through the service ports,
// cites what it had in front of it, and turns every change into a proposal the user confirms.
import {
  err,
  ok,
  type AiAction,
  type AiCitation,
  type AiConversation,
  type AiMessage,
  type AiStreamChunk,
  type AiToolCall,
  type Id,
  type Result,
} from "@norvel/types";
import type { AiService, AskInput, Services } from "@norvel/core";
import { conflict, notFound } from "@norvel/core";
import { createContextBuilder, type ContextBuilder } from "./context/builder";
import { createIdFactory } from "./ids";
import type { ProviderRegistry } from "./providers/registry";
import { createMemoryConversationStore, type ConversationStore } from "./store";
import { truncateAtWord } from "./text";
import { AI_TOOLS, toDefinition, type AiTool } from "./tools/definitions";
import { createToolExecutor, reasonOf, type ToolExecutor } from "./tools/executor";

export interface NorvelAiService extends AiService {
  /** The actions still proposed, of one conversation when given. */
  pendingActions(conversationId?: Id): readonly AiAction[];
  getAction(actionId: Id): AiAction | null;
}

export interface AiServiceOptions {
  readonly services: Services;
  readonly registry: ProviderRegistry;
  readonly store?: ConversationStore;
  readonly contextBuilder?: ContextBuilder;
  readonly executor?: ToolExecutor;
  readonly tools?: readonly AiTool[];
  readonly maxToolRounds?: number;
  readonly now?: () => number;
  readonly newId?: () => string;
  readonly organizationName?: string;
}

const NEW_TITLE = "Nouvelle conversation";
const ALREADY_HANDLED = "Cette proposition a déjà été traitée.";
const GONE = "Cette proposition n’existe plus.";
export const INTERRUPTED = "La demande a été interrompue.";

export function createAiService(options: AiServiceOptions): NorvelAiService {
  const { registry } = options;
  const store = options.store ?? createMemoryConversationStore();
  const clock = options.now ?? Date.now;
  const newId = options.newId ?? createIdFactory("ai", clock);
  const tools = options.tools ?? AI_TOOLS;
  const maxRounds = options.maxToolRounds ?? 5;
  const contexts =
    options.contextBuilder ??
    createContextBuilder({
      services: options.services,
      now: clock,
      ...(options.organizationName !== undefined ? { organizationName: options.organizationName } : {}),
    });
  const executor = options.executor ?? createToolExecutor({ services: options.services, tools, now: clock });
  const actions = new Map<Id, AiAction>();
  const stamp = () => new Date(clock()).toISOString();
  const providerLabel = () => registry.activeInfo()?.label ?? "inconnu";

  const message = (conversationId: Id, role: AiMessage["role"], content: string, extra: Partial<AiMessage> = {}): AiMessage => ({
    id: newId(),
    conversationId,
    role,
    content,
    createdAt: stamp(),
    ...extra,
  });

  function ensureConversation(id: Id): void {
    if (store.list().some((c) => c.id === id)) return;
    const now = stamp();
    store.create({ id, title: NEW_TITLE, createdAt: now, updatedAt: now, messageCount: 0 });
  }

  async function* ask(input: AskInput): AsyncGenerator<AiStreamChunk> {
    const provider = registry.active();
    const info = registry.activeInfo();
    if (!provider || !info) {
      yield { type: "error", error: "Aucun fournisseur d’IA n’est configuré. Choisissez-en un dans les paramètres." };
      return;
    }
    if (!info.available) {
      yield { type: "error", error: `Le fournisseur « ${info.label} » ne répond pas. Vérifiez qu’il est démarré, ou basculez sur le mode démonstration.` };
      return;
    }
    const { conversationId, signal } = input;
    ensureConversation(conversationId);
    const history = store.messages(conversationId);

    const built = await contexts.build(input.context, signal);
    const citations: AiCitation[] = [...built.citations];
    for (const citation of built.citations) yield { type: "citation", citation };

    const question = message(conversationId, "user", input.text);
    store.append(question);
    const conversation = store.list().find((c) => c.id === conversationId);
    if (conversation?.title === NEW_TITLE && input.text.trim() !== "") {
      store.update(conversationId, { title: truncateAtWord(input.text, 60) });
    }

    const thread: AiMessage[] = [message(conversationId, "system", built.systemPrompt), ...history, question];
    const definitions = tools.map(toDefinition);

    for (let round = 1; round <= maxRounds; round += 1) {
      if (signal?.aborted) {
        yield { type: "error", error: INTERRUPTED };
        return;
      }
      let text = "";
      const calls: AiToolCall[] = [];
      let failure: string | null = null;
      try {
        for await (const chunk of provider.stream({ messages: [...thread], tools: definitions, ...(input.context ? { context: input.context } : {}), ...(signal ? { signal } : {}) })) {
          if (chunk.type === "text" && chunk.text) {
            text += chunk.text;
            yield chunk;
          } else if (chunk.type === "tool_call" && chunk.toolCall) {
            calls.push(chunk.toolCall);
          } else if (chunk.type === "citation" && chunk.citation) {
            citations.push(chunk.citation);
            yield chunk;
          } else if (chunk.type === "error") {
            failure = chunk.error || `Le fournisseur « ${providerLabel()} » a échoué.`;
            break;
          }
        }
      } catch (caught) {
        const detail = caught instanceof Error ? caught.message : typeof caught === "string" ? caught : "";
        failure = detail
          ? `Le fournisseur « ${providerLabel()} » est injoignable : ${detail}`
          : `Le fournisseur « ${providerLabel()} » est injoignable.`;
      }
      if (failure === null && signal?.aborted) {
        store.append(message(conversationId, "assistant", text, { citations: [...citations], error: "Interrompu par l’utilisateur." }));
        yield { type: "error", error: INTERRUPTED };
        return;
      }
      if (failure !== null) {
        store.append(message(conversationId, "assistant", text, { citations: [...citations], error: failure }));
        yield { type: "error", error: failure };
        return;
      }

      const answer = message(conversationId, "assistant", text, {
        ...(calls.length > 0 ? { toolCalls: calls } : {}),
        citations: [...citations],
      });
      store.append(answer);
      thread.push(answer);
      if (calls.length === 0) {
        yield { type: "done" };
        return;
      }

      // One call after the other: a later call may depend on what an earlier one found.
      for (const call of calls) {
        const outcome = await executor.execute(call, conversationId, signal);
        if (outcome.action) actions.set(outcome.action.id, outcome.action);
        yield { type: "tool_call", toolCall: outcome.call };
        for (const citation of outcome.citations) {
          citations.push(citation);
          yield { type: "citation", citation };
        }
        const toolMessage = message(conversationId, "tool", outcome.text, { toolCalls: [outcome.call] });
        store.append(toolMessage);
        thread.push(toolMessage);
      }
    }

    const stop = `Je m’arrête après ${maxRounds} appels d’outils sans aboutir. Reformulez la demande en la restreignant, par exemple à un dossier ou à une période.`;
    store.append(message(conversationId, "assistant", stop, { citations: [...citations] }));
    yield { type: "text", text: stop };
    yield { type: "done" };
  }

  return {
    listProviders: () => registry.list(),
    activeProvider: () => registry.activeInfo(),
    setProvider: (id) => registry.select(id),
    listConversations: async () => ok(store.list()),
    getConversation: async (id) => ok(store.messages(id)),
    async createConversation(title?: string): Promise<Result<AiConversation>> {
      const now = stamp();
      const conversation: AiConversation = {
        id: newId(),
        title: title && title.trim() !== "" ? title.trim() : NEW_TITLE,
        createdAt: now,
        updatedAt: now,
        messageCount: 0,
      };
      store.create(conversation);
      return ok(conversation);
    },
    async deleteConversation(id) {
      store.remove(id);
      for (const [actionId, action] of actions) if (action.conversationId === id) actions.delete(actionId);
      return ok();
    },
    ask,

    async confirmAction(actionId) {
      const action = actions.get(actionId);
      if (!action) return err(notFound(GONE, { userMessage: GONE }));
      if (action.status !== "proposed") return err(conflict(ALREADY_HANDLED, { userMessage: ALREADY_HANDLED }));
      // Marked before running, so that a second confirmation while this one runs is refused.
      actions.set(actionId, { ...action, status: "executed" });
      const result = await executor.runConfirmed(action);
      actions.set(actionId, { ...action, status: result.ok ? "executed" : "failed" });
      const call: AiToolCall = result.ok
        ? { id: action.id, name: action.toolName, arguments: action.arguments, status: "done", result: result.value }
        : { id: action.id, name: action.toolName, arguments: action.arguments, status: "error", error: result.error.message };
      const content = result.ok
        ? `Action confirmée et exécutée : ${action.summary}`
        : `Action confirmée mais en échec : ${reasonOf(result.error)}`;
      if (store.list().some((c) => c.id === action.conversationId)) {
        store.append(message(action.conversationId, "tool", content, { toolCalls: [call] }));
      }
      return result;
    },

    async rejectAction(actionId) {
      const action = actions.get(actionId);
      if (!action) return err(notFound(GONE, { userMessage: GONE }));
      // An action that already ran, failed or was refused keeps its outcome.
      if (action.status !== "proposed") return err(conflict(ALREADY_HANDLED, { userMessage: ALREADY_HANDLED }));
      actions.set(actionId, { ...action, status: "rejected" });
      const call: AiToolCall = { id: action.id, name: action.toolName, arguments: action.arguments, status: "rejected" };
      if (store.list().some((c) => c.id === action.conversationId)) {
        store.append(message(action.conversationId, "tool", `Action refusée par l’utilisateur : ${action.summary} Rien n’a été modifié.`, { toolCalls: [call] }));
      }
      return ok();
    },

    pendingActions(conversationId) {
      return [...actions.values()].filter((a) => a.status === "proposed" && (conversationId === undefined || a.conversationId === conversationId));
    },
    getAction: (actionId) => actions.get(actionId) ?? null,
  };
}
