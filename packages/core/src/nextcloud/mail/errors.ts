// The native mail error texts ("code: sentence") as AppError values. The native side writes its
// sentences in French for the user and never puts a secret in them, so they are shown as they come.
import { appError, type AppError, type ErrorCode } from "@norvel/types";
import { notFound, toAppError, unknownError, validation } from "../../errors";
import { displayableText } from "./text";

const NATIVE_CODES: Readonly<Record<string, ErrorCode>> = {
  certificat_invalide: "network",
  identifiants_refuses: "unauthorized",
  reseau: "network",
  dossier_introuvable: "not_found",
  protocole: "upstream_unavailable",
  secret_absent: "unauthorized",
  requete_invalide: "validation",
  interne: "unknown",
};

const CODED_TEXT = /^([a-z_]+): ([\s\S]+)$/;

function textOf(cause: unknown): string {
  if (typeof cause === "string") return cause;
  if (cause instanceof Error) return cause.message;
  return "";
}

export function mailErrorFromNative(cause: unknown): AppError {
  // The sentences carry the server's own texts (refusal reasons, folder names).
  const text = displayableText(textOf(cause), true);
  const match = CODED_TEXT.exec(text);
  const code = match ? match[1]! : "";
  const mapped = Object.hasOwn(NATIVE_CODES, code) ? NATIVE_CODES[code] : undefined;
  if (!match || mapped === undefined) {
    if (text.trim() === "") return toAppError(cause);
    return unknownError(text, { userMessage: text });
  }
  const message = match[2]!;
  return appError(mapped, `${code} — ${message}`, {
    userMessage: message,
    details: { imapCode: code, certificate: code === "certificat_invalide" },
  });
}

// The page's own failures, worded once.

export function unreadableIdError(id: string): AppError {
  return validation(`Identifiant de message illisible : ${id}`, {
    userMessage: "Ce message ne peut pas être ouvert. Actualisez la liste.",
    details: { id },
  });
}

export function folderNotFoundError(folderId: string): AppError {
  return notFound(`Dossier introuvable : ${folderId}`, {
    userMessage: "Ce dossier n’existe plus sur le serveur.",
    details: { folderId },
  });
}

export function threadNotFoundError(threadId: string): AppError {
  return notFound(`Conversation introuvable : ${threadId}`, {
    userMessage: "Cette conversation n’est plus dans ce dossier.",
    details: { threadId },
  });
}

export function noTrashError(): AppError {
  return notFound("Aucun dossier de corbeille sur ce serveur", {
    userMessage: "Votre serveur de messagerie n’a pas de corbeille. Déplacez le message vers un dossier de votre choix.",
  });
}
