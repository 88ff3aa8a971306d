// What the compose window starts with for a reply or a forward. Pure: no service, no screen.
import type { Id, MailAddress, MailMessage } from "@norvel/types";
import { htmlToPlainText } from "@norvel/core";

export interface Prefill {
  readonly to: string;
  readonly cc: string;
  readonly subject: string;
  readonly body: string;
  /** The message answered: the sending side threads the reply under it. */
  readonly inReplyToId?: Id;
  readonly forwardOfId?: Id;
}

export interface OptionsReponse {
  /** Reply to all. */
  readonly tous: boolean;
  /** The user's own address (or addresses: the signed-in identity and the mailbox read), never copied. */
  readonly moi: string | readonly string[];
}

export function nomComplet(address: MailAddress): string {
  const name = (address.name ?? "").trim();
  return name === "" ? address.email : `${name} <${address.email}>`;
}

const PREFIXE_RE = /^re\s*:/i;
const PREFIXE_TR = /^(tr|fwd|fw)\s*:/i;

export function sujetReponse(subject: string): string {
  const s = subject.trim();
  return PREFIXE_RE.test(s) ? s : `Re : ${s}`;
}

export function sujetTransfert(subject: string): string {
  const s = subject.trim();
  return PREFIXE_TR.test(s) ? s : `Tr : ${s}`;
}

export function citer(text: string): string {
  return text
    .replace(/\r\n/g, "\n")
    .split("\n")
    .map((line) => (line === "" ? ">" : `> ${line}`))
    .join("\n");
}

// Built on first use, so that it keeps the time zone in force then.
let datePrefillFormat: Intl.DateTimeFormat | undefined;

function datePrefill(date: string): string {
  const d = new Date(date);
  if (Number.isNaN(d.getTime())) return date;
  datePrefillFormat ??= new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "long", year: "numeric", hour: "2-digit", minute: "2-digit" });
  return datePrefillFormat.format(d);
}

/** The body text, else the text of the HTML body (a message sent as HTML only), else the snippet. */
function texteDe(message: MailMessage): string {
  const text = message.body?.text ?? "";
  if (text.trim() !== "") return text;
  const html = message.body?.html ?? "";
  if (html.trim() !== "") {
    const plain = htmlToPlainText(html)
      .split("\n")
      .map((line) => line.replace(/[ \t]+/g, " ").trim())
      .join("\n")
      .replace(/\n{3,}/g, "\n\n")
      .trim();
    if (plain !== "") return plain;
  }
  return message.snippet;
}

const cle = (email: string) => email.trim().toLowerCase();

export function construireReponse(message: MailMessage, options: OptionsReponse): Prefill {
  const cible = message.replyTo ?? message.from;
  let cc = "";
  if (options.tous) {
    const miennes = typeof options.moi === "string" ? [options.moi] : options.moi;
    const exclues = new Set([...miennes.map(cle), cle(cible.email)]);
    const copies: string[] = [];
    for (const a of [...message.to, ...message.cc]) {
      const k = cle(a.email);
      if (k === "" || exclues.has(k)) continue;
      exclues.add(k);
      copies.push(a.email.trim());
    }
    cc = copies.join(", ");
  }
  return {
    to: cible.email,
    cc,
    subject: sujetReponse(message.subject),
    body: `\n\nLe ${datePrefill(message.date)}, ${nomComplet(message.from)} a écrit :\n${citer(texteDe(message))}\n`,
    inReplyToId: message.id,
  };
}

export function construireTransfert(message: MailMessage): Prefill {
  const lignes = [
    "---------- Message transféré ----------",
    `De : ${nomComplet(message.from)}`,
    `Date : ${datePrefill(message.date)}`,
    `Objet : ${message.subject}`,
    `À : ${message.to.length > 0 ? message.to.map(nomComplet).join(", ") : "—"}`,
  ];
  if (message.attachments.length > 0) {
    lignes.push(`Pièces jointes d’origine (non transmises) : ${message.attachments.map((a) => a.filename).join(", ")}`);
  }
  return {
    to: "",
    cc: "",
    subject: sujetTransfert(message.subject),
    body: `\n\n${lignes.join("\n")}\n\n${texteDe(message)}\n`,
    forwardOfId: message.id,
  };
}
