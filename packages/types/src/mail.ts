// Mail records as every mail service returns them, whatever the backend.
import type { Bytes, Id, IsoDateTime, Page, PageQuery } from "./primitives";

export interface MailAddress {
  /** Empty for a message without sender. */
  readonly email: string;
  /** Never empty when present. */
  readonly name?: string;
}

/** Folders are listed in this order of kinds, then by name. */
export const MAIL_FOLDER_KINDS = [
  "inbox",
  "starred",
  "sent",
  "drafts",
  "archive",
  "trash",
  "spam",
  "custom",
] as const;

export type MailFolderKind = (typeof MAIL_FOLDER_KINDS)[number];

export interface MailFolder {
  readonly id: Id;
  readonly name: string;
  readonly kind: MailFolderKind;
  /** The nearest folder above it that is listed. */
  readonly parentId: Id | null;
  readonly unreadCount: number;
  readonly totalCount: number;
  readonly remotePath?: string;
  /** Its levels from the top, decoded and joined by "/" ("Clients/Dubois"), where it has several. */
  readonly fullName?: string;
}

export interface MailFlags {
  readonly seen: boolean;
  readonly flagged: boolean;
  readonly answered: boolean;
  readonly draft: boolean;
  readonly hasAttachments: boolean;
}

export interface MailBody {
  readonly text: string;
  readonly html?: string;
}

export interface MailAttachment {
  readonly id: Id;
  readonly filename: string;
  readonly mimeType: string;
  readonly size: Bytes;
  readonly inline: boolean;
  readonly contentId?: string;
}

export interface MailMessage {
  readonly id: Id;
  readonly threadId: Id;
  readonly folderId: Id;
  readonly subject: string;
  readonly from: MailAddress;
  readonly to: readonly MailAddress[];
  readonly cc: readonly MailAddress[];
  readonly bcc: readonly MailAddress[];
  readonly replyTo?: MailAddress;
  readonly date: IsoDateTime;
  readonly snippet: string;
  readonly body?: MailBody;
  readonly attachments: readonly MailAttachment[];
  readonly flags: MailFlags;
}

export interface MailThread {
  readonly id: Id;
  readonly folderId: Id;
  readonly subject: string;
  readonly participants: readonly MailAddress[];
  readonly messageCount: number;
  readonly unreadCount: number;
  readonly lastMessageAt: IsoDateTime;
  readonly snippet: string;
  readonly flags: MailFlags;
  /** Attachments of all its messages, where the server counted them. */
  readonly attachmentCount?: number;
  /**
   * The Message-IDs its messages carry and refer to, where a folder's listing gives them: the parts
   * of one conversation listed from several folders (received, sent) share some.
   */
  readonly messageIds?: readonly string[];
}

export interface MailQuery extends PageQuery {
  /** Absent: every folder except trash and spam. */
  readonly folderId?: Id;
  readonly search?: string;
  readonly unreadOnly?: boolean;
  readonly flaggedOnly?: boolean;
  readonly hasAttachments?: boolean;
  readonly since?: IsoDateTime;
  readonly from?: string;
}

/** A page of conversations; `olderOnServer`: the list read so far ends on this page, yet the
 * mailbox may hold older messages, reached by the page's `nextCursor`. */
export interface MailThreadPage extends Page<MailThread> {
  readonly olderOnServer?: boolean;
  /** Messages of the folders read so far that the server holds but that could not be read. */
  readonly unreadable?: number;
}

/** A local file to attach; the native side reads it at sending, its bytes never enter the page. */
export interface OutgoingAttachment {
  readonly name: string;
  readonly path: string;
  readonly size: Bytes;
}

export interface MailDraft {
  readonly id?: Id;
  readonly inReplyToId?: Id;
  readonly forwardOfId?: Id;
  readonly to: readonly MailAddress[];
  readonly cc: readonly MailAddress[];
  readonly bcc: readonly MailAddress[];
  readonly subject: string;
  readonly bodyText: string;
  readonly bodyHtml: string;
  readonly attachmentIds: readonly Id[];
  readonly attachments?: readonly OutgoingAttachment[];
}
