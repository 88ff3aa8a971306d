// Mail of the account's own mailbox. An empty list of identifiers succeeds without doing anything.
// The lists of markRead, setFlag, move and delete may hold conversation ids too: each stands for
// every message of that conversation.
import type { Id, MailDraft, MailFolder, MailMessage, MailQuery, MailThreadPage, Result } from "@norvel/types";

export interface MailService {
  listFolders(): Promise<Result<readonly MailFolder[]>>;
  listThreads(query: MailQuery): Promise<Result<MailThreadPage>>;
  /** Oldest first. */
  getThread(threadId: Id): Promise<Result<readonly MailMessage[]>>;
  /**
   * The conversation with the members the lists had not reached yet, asked of the server where
   * older ones may be; getThread answers at once with those listed.
   */
  completeThread?(threadId: Id): Promise<Result<readonly MailMessage[]>>;
  /** With `body` and the full attachment list. */
  getMessage(messageId: Id): Promise<Result<MailMessage>>;
  markRead(messageIds: readonly Id[], read: boolean): Promise<Result<void>>;
  setFlag(messageIds: readonly Id[], flagged: boolean): Promise<Result<void>>;
  move(messageIds: readonly Id[], folderId: Id): Promise<Result<void>>;
  /** To the trash; a message already in the trash is deleted for good. */
  delete(messageIds: readonly Id[]): Promise<Result<void>>;
  saveDraft(draft: MailDraft): Promise<Result<MailDraft>>;
  /** A draft without any recipient fails with `validation`. */
  send(draft: MailDraft): Promise<Result<void>>;
  downloadAttachment(messageId: Id, attachmentId: Id): Promise<Result<Blob>>;
  /** The path where the user saved it, null when the save dialog was cancelled. */
  saveAttachment(messageId: Id, attachmentId: Id): Promise<Result<string | null>>;
}
