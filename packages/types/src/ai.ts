// Assistant records: providers, conversations, messages, tools, actions and screen context.
import type { Permission } from "./identity";
import type { ModuleId, NavigationTarget } from "./navigation";
import type { Id, IsoDateTime } from "./primitives";

export interface AiProviderInfo {
  readonly id: string;
  readonly label: string;
  readonly model: string;
  /** Runs without sending data outside the user's space. */
  readonly sovereign: boolean;
  readonly supportsTools: boolean;
  readonly supportsStreaming: boolean;
  readonly available: boolean;
}

export interface AiConversation {
  readonly id: Id;
  readonly title: string;
  readonly createdAt: IsoDateTime;
  readonly updatedAt: IsoDateTime;
  /** Messages other than system messages. */
  readonly messageCount: number;
}

export interface AiCitation {
  readonly label: string;
  readonly target: NavigationTarget;
}

export type AiToolCallStatus = "pending" | "awaiting_confirmation" | "done" | "error" | "rejected";

export interface AiToolCall {
  readonly id: string;
  readonly name: string;
  readonly arguments: Readonly<Record<string, unknown>>;
  readonly status: AiToolCallStatus;
  /** The tool's text, or the proposed `AiAction`. */
  readonly result?: unknown;
  readonly error?: string;
}

export type AiRole = "system" | "user" | "assistant" | "tool";

export interface AiMessage {
  readonly id: Id;
  readonly conversationId: Id;
  readonly role: AiRole;
  readonly content: string;
  readonly createdAt: IsoDateTime;
  readonly toolCalls?: readonly AiToolCall[];
  readonly citations?: readonly AiCitation[];
  readonly error?: string;
  /** A question shown before the service has stored it. */
  readonly pending?: boolean;
}

export type AiStreamChunkType = "text" | "tool_call" | "citation" | "error" | "done";

export interface AiStreamChunk {
  readonly type: AiStreamChunkType;
  readonly text?: string;
  readonly toolCall?: AiToolCall;
  readonly citation?: AiCitation;
  readonly error?: string;
}

export interface AiToolDefinition {
  readonly name: string;
  /** French: read by the model and shown to the user. */
  readonly description: string;
  /** A JSON Schema object describing the arguments. */
  readonly parameters: Readonly<Record<string, unknown>>;
  readonly sideEffect: "read" | "write";
  readonly requiredPermissions: readonly Permission[];
}

export interface AiActionField {
  readonly label: string;
  readonly value: string;
}

export type AiActionStatus = "proposed" | "executed" | "failed" | "rejected";

export interface AiAction {
  readonly id: Id;
  readonly conversationId: Id;
  readonly toolName: string;
  readonly title: string;
  readonly summary: string;
  readonly preview: readonly AiActionField[];
  readonly arguments: Readonly<Record<string, unknown>>;
  readonly status: AiActionStatus;
  readonly createdAt: IsoDateTime;
}

export type AiContextEntityKind =
  | "email"
  | "thread"
  | "file"
  | "folder"
  | "event"
  | "task"
  | "contact"
  | "selection";

export interface AiContextEntity {
  readonly kind: AiContextEntityKind;
  readonly id: Id;
  readonly label: string;
  /** Content already prepared by the screen. */
  readonly excerpt?: string;
}

export interface AiContext {
  readonly module: ModuleId;
  readonly entities: readonly AiContextEntity[];
  readonly label?: string;
}
