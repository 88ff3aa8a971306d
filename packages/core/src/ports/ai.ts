// The assistant. `ask` streams; its failures arrive as chunks of type `error`.
import type {
  AiContext,
  AiConversation,
  AiMessage,
  AiProviderInfo,
  AiStreamChunk,
  AiToolDefinition,
  Id,
  Result,
} from "@norvel/types";

export interface AskInput {
  readonly conversationId: Id;
  readonly text: string;
  readonly context?: AiContext;
  readonly signal?: AbortSignal;
}

/** What the assistant hands to a model provider on each turn of its tool loop. */
export interface AiRequest {
  readonly messages: readonly AiMessage[];
  readonly tools: readonly AiToolDefinition[];
  readonly context?: AiContext;
  readonly signal?: AbortSignal;
}

export interface AiService {
  listProviders(): readonly AiProviderInfo[];
  activeProvider(): AiProviderInfo | null;
  setProvider(id: string): Promise<Result<void>>;
  /** Most recently updated first. */
  listConversations(): Promise<Result<readonly AiConversation[]>>;
  getConversation(id: Id): Promise<Result<readonly AiMessage[]>>;
  createConversation(title?: string): Promise<Result<AiConversation>>;
  deleteConversation(id: Id): Promise<Result<void>>;
  ask(input: AskInput): AsyncIterable<AiStreamChunk>;
  confirmAction(actionId: Id): Promise<Result<unknown>>;
  rejectAction(actionId: Id): Promise<Result<void>>;
}
