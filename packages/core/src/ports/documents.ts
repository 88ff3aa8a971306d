// Editing of office documents in the server's editors.
import type { Result } from "@norvel/types";

export type DocumentsProvider = "onlyoffice" | "collabora";

export interface DocumentCreator {
  readonly id: string;
  readonly editorId: string;
  readonly name: string;
  /** Without dot. */
  readonly extension: string;
  readonly mimeTypes: readonly string[];
}

/** An editor as the server announces it: it opens its default types alone, the optional ones only when named. */
export interface DocumentEditor {
  readonly id: string;
  readonly name: string;
  readonly mimeTypes: readonly string[];
  readonly optionalMimeTypes: readonly string[];
}

export interface DocumentsSupport {
  readonly editable: boolean;
  readonly provider: DocumentsProvider | null;
  readonly editorName: string | null;
  /** Every type some editor opens, default or optional. */
  readonly mimeTypes: readonly string[];
  /** Every editor announced, office or not, in the server's order. */
  readonly editors: readonly DocumentEditor[];
  readonly creators: readonly DocumentCreator[];
  /** What is missing when nothing is editable. */
  readonly missing: string | null;
}

export interface OpenDocumentInput {
  /** From the user's root. */
  readonly path: string;
  readonly fileId?: string;
  readonly editorId?: string;
}

export interface NewDocumentInput {
  /** Without extension. */
  readonly name: string;
  readonly creatorId: string;
  readonly folderPath: string;
}

export interface NewDocument {
  readonly path: string;
  readonly url: string;
}

export interface DocumentsService {
  /** Asked each time rather than fixed at start. */
  support(): Promise<Result<DocumentsSupport>>;
  editUrl(input: OpenDocumentInput): Promise<Result<string>>;
  create(input: NewDocumentInput): Promise<Result<NewDocument>>;
}
