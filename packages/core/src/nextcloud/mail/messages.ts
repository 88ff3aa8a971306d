// Header and body records as the page's mail messages.
import type { MailAddress, MailAttachment, MailMessage } from "@norvel/types";
import { folderIdOf, messageIdOf } from "./ids";
import type { MailAddressDto, MailBodyDto, MailHeaderDto } from "./native";
import { buildSnippet, displayableText } from "./text";

const UNKNOWN_SENDER: MailAddress = { email: "", name: "Expéditeur inconnu" };

export function toMailAddress(address: MailAddressDto): MailAddress {
  const name = address.name;
  return typeof name === "string" && name.trim() !== "" ? { email: address.email, name } : { email: address.email };
}

function addresses(list: readonly MailAddressDto[] | null | undefined): MailAddress[] {
  return (list ?? []).map(toMailAddress);
}

export function toMailMessage(header: MailHeaderDto, threadId: string): MailMessage {
  const from = header.from?.[0];
  const replyTo = header.replyTo?.[0];
  return {
    id: messageIdOf(header.folder, header.uid, header.uidValidity ?? 0),
    threadId,
    folderId: folderIdOf(header.folder),
    subject: header.subject ?? "",
    from: from ? toMailAddress(from) : UNKNOWN_SENDER,
    to: addresses(header.to),
    cc: addresses(header.cc),
    bcc: addresses(header.bcc),
    ...(replyTo ? { replyTo: toMailAddress(replyTo) } : {}),
    date: header.date,
    snippet: buildSnippet(header.preview ?? "", header.previewIsHtml === true),
    attachments: [],
    flags: {
      seen: header.seen === true,
      flagged: header.flagged === true,
      answered: header.answered === true,
      draft: header.draft === true,
      hasAttachments: (header.attachmentCount ?? 0) > 0,
    },
  };
}

export function toMailMessageWithBody(body: MailBodyDto, threadId: string): MailMessage {
  const attachments = (body.attachments ?? []).map(
    (a): MailAttachment => ({
      id: a.id,
      filename: displayableText(a.filename),
      mimeType: a.mimeType,
      size: a.size,
      inline: a.inline,
      ...(a.contentId ? { contentId: a.contentId } : {}),
    }),
  );
  const html = body.html;
  return {
    ...toMailMessage(body.header, threadId),
    body: { text: body.text ?? "", ...(html ? { html } : {}) },
    attachments,
  };
}
