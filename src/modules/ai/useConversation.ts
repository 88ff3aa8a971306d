// One conversation with the assistant of the current container, as a view holds it. The panel
// and the page each hold their own. One question at a time; unmounting aborts a running one.
import { useCallback, useEffect, useRef, useState } from "react";
import type { AiAction, AiMessage, Id } from "@norvel/types";
import { useAiContext } from "../../app/ai-context";
import { useServices } from "../../app/services";

export interface ConversationState {
  readonly messages: readonly AiMessage[];
  /** Text being written, before it becomes a message. */
  readonly streaming: string;
  readonly busy: boolean;
  readonly error: string | null;
  /** The proposals of the conversation still waiting for the user. */
  readonly actions: readonly AiAction[];
  readonly providerAvailable: boolean;
  readonly providerLabel: string;
  readonly sovereign: boolean;
  ask(text: string): Promise<void>;
  stop(): void;
  reset(): void;
  confirm(actionId: Id): Promise<void>;
  reject(actionId: Id): Promise<void>;
}

function isAction(value: unknown): value is AiAction {
  return typeof value === "object" && value !== null && "toolName" in value && "status" in value && "id" in value;
}

/**
 * The proposals still pending, read from the stored conversation: a proposal is a tool call
 * awaiting confirmation; its outcome is a later tool call with the action's id.
 */
export function pendingActionsOf(messages: readonly AiMessage[]): AiAction[] {
  const proposed = new Map<Id, AiAction>();
  for (const message of messages) {
    for (const call of message.toolCalls ?? []) {
      if (message.role !== "tool") continue;
      if (call.status === "awaiting_confirmation" && isAction(call.result)) proposed.set(call.result.id, call.result);
      else proposed.delete(call.id);
    }
  }
  return [...proposed.values()];
}

export function useConversation(): ConversationState {
  const { ai } = useServices();
  const context = useAiContext();
  const contextRef = useRef(context);
  useEffect(() => {
    contextRef.current = context;
  }, [context]);

  const [messages, setMessages] = useState<readonly AiMessage[]>([]);
  const [streaming, setStreaming] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const controller = useRef<AbortController | null>(null);
  const busyRef = useRef(false);
  const idRef = useRef<Id | null>(null);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      controller.current?.abort();
    };
  }, []);

  const reload = useCallback(
    async (id: Id) => {
      const stored = await ai.getConversation(id);
      if (alive.current && idRef.current === id && stored.ok) setMessages(stored.value);
    },
    [ai],
  );

  const ask = useCallback(
    async (text: string) => {
      if (text.trim() === "" || busyRef.current) return;
      busyRef.current = true;
      let id = idRef.current;
      if (id === null) {
        const created = await ai.createConversation();
        if (!created.ok) {
          busyRef.current = false;
          if (alive.current) setError(created.error.userMessage ?? created.error.message);
          return;
        }
        id = created.value.id;
        idRef.current = id;
      }
      const abort = new AbortController();
      controller.current = abort;
      setBusy(true);
      setError(null);
      const question: AiMessage = { id: `pending-${Date.now()}`, conversationId: id, role: "user", content: text, createdAt: new Date().toISOString(), pending: true };
      setMessages((list) => [...list, question]);
      let written = "";
      try {
        for await (const chunk of ai.ask({ conversationId: id, text, context: contextRef.current, signal: abort.signal })) {
          if (!alive.current || abort.signal.aborted) break;
          if (chunk.type === "text" && chunk.text) {
            written += chunk.text;
            setStreaming(written);
          } else if (chunk.type === "error") {
            setError(chunk.error || "Le fournisseur n’a pas répondu.");
          }
        }
      } catch (caught) {
        if (alive.current) setError(caught instanceof Error && caught.message ? caught.message : "La demande a échoué.");
      } finally {
        if (controller.current === abort) controller.current = null;
        busyRef.current = false;
        if (alive.current) {
          setBusy(false);
          setStreaming("");
        }
        await reload(id);
      }
    },
    [ai, reload],
  );

  const stop = useCallback(() => {
    controller.current?.abort();
    busyRef.current = false;
    setBusy(false);
  }, []);

  const reset = useCallback(() => {
    controller.current?.abort();
    controller.current = null;
    busyRef.current = false;
    idRef.current = null;
    setMessages([]);
    setStreaming("");
    setBusy(false);
    setError(null);
  }, []);

  const settle = useCallback(
    async (run: () => Promise<{ ok: boolean; error?: { userMessage?: string; message: string } }>) => {
      const result = await run();
      if (!alive.current) return;
      if (!result.ok && result.error) setError(result.error.userMessage ?? result.error.message);
      if (idRef.current) await reload(idRef.current);
    },
    [reload],
  );

  const provider = ai.activeProvider();
  return {
    messages,
    streaming,
    busy,
    error,
    actions: pendingActionsOf(messages),
    providerAvailable: provider?.available ?? false,
    providerLabel: provider?.label ?? "Aucun fournisseur",
    sovereign: provider?.sovereign ?? false,
    ask,
    stop,
    reset,
    confirm: (actionId) => settle(() => ai.confirmAction(actionId)),
    reject: (actionId) => settle(() => ai.rejectAction(actionId)),
  };
}
