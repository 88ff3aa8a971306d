// Where the assistant keeps conversations and the chosen provider. The defaults live in memory:
// conversations die with the page, and the package never touches the page's storage.
import type { AiConversation, AiMessage, Id } from "@norvel/types";

export interface SettingsStore {
  get(key: string): string | null | Promise<string | null>;
  set(key: string, value: string): void | Promise<void>;
}

export function createMemorySettingsStore(initial: Readonly<Record<string, string>> = {}): SettingsStore {
  const values = new Map(Object.entries(initial));
  return {
    get: (key) => values.get(key) ?? null,
    set: (key, value) => {
      values.set(key, value);
    },
  };
}

export interface ConversationStore {
  /** Most recently updated first. */
  list(): readonly AiConversation[];
  /** A copy of the conversation's messages, in order. */
  messages(id: Id): readonly AiMessage[];
  create(conversation: AiConversation): void;
  update(id: Id, patch: Partial<Omit<AiConversation, "id">>): void;
  remove(id: Id): void;
  append(message: AiMessage): void;
}

export function createMemoryConversationStore(): ConversationStore {
  const conversations = new Map<Id, AiConversation>();
  const messages = new Map<Id, AiMessage[]>();
  return {
    list: () =>
      [...conversations.values()].sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0)),
    messages: (id) => [...(messages.get(id) ?? [])],
    create(conversation) {
      conversations.set(conversation.id, conversation);
      messages.set(conversation.id, []);
    },
    update(id, patch) {
      const current = conversations.get(id);
      if (current) conversations.set(id, { ...current, ...patch, id });
    },
    remove(id) {
      conversations.delete(id);
      messages.delete(id);
    },
    append(message) {
      const list = messages.get(message.conversationId) ?? [];
      list.push(message);
      messages.set(message.conversationId, list);
      const current = conversations.get(message.conversationId);
      if (current) {
        conversations.set(current.id, {
          ...current,
          updatedAt: message.createdAt,
          messageCount: list.filter((m) => m.role !== "system").length,
        });
      }
    },
  };
}
