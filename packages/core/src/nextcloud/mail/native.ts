// The mail commands' records as the page reads them, and the invoke function they travel through.
// Every nullable value may also be absent: the page never trusts a key to be written.

/** A command's argument record, serialised as JSON by the shell. */
export type NativeArgs = Readonly<Record<string, unknown>>;

/**
 * Calls a named native command. Resolves with the command's answer as the caller types it;
 * rejects with the command's error text.
 */
export type NativeInvoke = <T = unknown>(command: string, args?: NativeArgs) => Promise<T>;

export interface MailAddressDto {
  readonly email: string;
  readonly name?: string | null;
}

export interface MailHeaderDto {
  readonly uid: number;
  /** The folder's UIDVALIDITY the UID was listed under; null when the server announced none. */
  readonly uidValidity?: number | null;
  readonly folder: string;
  readonly subject?: string | null;
  readonly from?: readonly MailAddressDto[] | null;
  readonly to?: readonly MailAddressDto[] | null;
  readonly cc?: readonly MailAddressDto[] | null;
  readonly bcc?: readonly MailAddressDto[] | null;
  readonly replyTo?: readonly MailAddressDto[] | null;
  /** RFC 3339 in UTC. */
  readonly date: string;
  readonly messageId?: string | null;
  readonly inReplyTo?: string | null;
  readonly references?: readonly string[] | null;
  readonly size?: number | null;
  readonly seen?: boolean | null;
  readonly answered?: boolean | null;
  readonly flagged?: boolean | null;
  readonly draft?: boolean | null;
  readonly deleted?: boolean | null;
  readonly attachmentCount?: number | null;
  readonly preview?: string | null;
  readonly previewIsHtml?: boolean | null;
}

/** One window of `mail_list_window` and where it stands in the folder. */
export interface MailWindowDto {
  /** Newest UID first. */
  readonly messages: readonly MailHeaderDto[];
  readonly uidValidity?: number | null;
  /** The UIDs the window asked for (0 and 0: none); the next window starts below `lowest`. */
  readonly highest: number;
  readonly lowest: number;
  /** UIDs the search matched below `lowest`: 0 at the folder's end. */
  readonly older: number;
  /** Asked for, still in the folder, and not read. */
  readonly unreadable?: number | null;
  /** Of the `known` UIDs, those the folder no longer holds. */
  readonly gone: readonly number[];
}

export interface MailAttachmentDto {
  /** The part address, passed back as `attachmentId`. */
  readonly id: string;
  readonly filename: string;
  readonly mimeType: string;
  readonly size: number;
  readonly inline: boolean;
  readonly contentId?: string | null;
}

export interface MailBodyDto {
  readonly header: MailHeaderDto;
  readonly text?: string | null;
  readonly html?: string | null;
  readonly attachments?: readonly MailAttachmentDto[] | null;
}

export interface MailAttachmentContentDto {
  readonly filename: string;
  readonly mimeType: string;
  /** Standard Base64 of the part's bytes. */
  readonly content: string;
}

export interface MailFolderDto {
  /** The raw IMAP name, possibly in modified UTF-7. */
  readonly path: string;
  readonly delimiter?: string | null;
  readonly attributes?: readonly string[] | null;
  readonly selectable?: boolean | null;
  /** False for another user's or a shared folder (the server's NAMESPACE); absent counts as true. */
  readonly personal?: boolean | null;
  readonly total?: number | null;
  readonly unseen?: number | null;
}

export interface MailProbeDto {
  readonly ok: boolean;
  readonly folders: readonly string[];
  readonly error?: string | null;
  readonly certificateError: boolean;
}

/** One recipient of `mail_send`. */
export interface AdresseSortante {
  readonly email: string;
  readonly name: string | null;
}
