// Default French texts for every error code, the constructors and the conversions of caught values.
// No screen words a failure itself: every AppError leaves here with a sentence ready to show.
import { appError, ERROR_CODES, type AppError, type ErrorCode, type ErrorExtra } from "@norvel/types";

export const DEFAULT_USER_MESSAGES: Readonly<Record<ErrorCode, string>> = {
  unauthorized: "Votre session a expiré. Reconnectez-vous.",
  forbidden: "Vous n’avez pas les droits nécessaires pour cette action.",
  not_found: "Cet élément est introuvable. Il a peut-être été déplacé ou supprimé.",
  quota_exceeded: "Votre espace de stockage est plein.",
  conflict: "Cet élément a été modifié entre-temps. Rechargez la page avant de réessayer.",
  validation: "Certaines informations sont incomplètes ou mal formées.",
  rate_limited: "Trop de demandes d’affilée. Patientez quelques instants.",
  upstream_unavailable: "Le service est momentanément indisponible. Réessayez dans un instant.",
  not_implemented: "Cette fonction n’est pas encore disponible.",
  network: "NorvelSuite n’arrive pas à joindre le service.",
  cancelled: "Action annulée.",
  unknown: "Une erreur inattendue est survenue.",
};

function withDefaults(code: ErrorCode, message: string | undefined, extra: ErrorExtra | undefined): AppError {
  return appError(code, message ?? DEFAULT_USER_MESSAGES[code], {
    ...extra,
    userMessage: extra?.userMessage ?? DEFAULT_USER_MESSAGES[code],
  });
}

type Constructor = (message?: string, extra?: ErrorExtra) => AppError;
const constructorFor =
  (code: ErrorCode): Constructor =>
  (message, extra) =>
    withDefaults(code, message, extra);

export const unauthorized = constructorFor("unauthorized");
export const forbidden = constructorFor("forbidden");
export const notFound = constructorFor("not_found");
export const conflict = constructorFor("conflict");
export const validation = constructorFor("validation");
export const rateLimited = constructorFor("rate_limited");
export const upstreamUnavailable = constructorFor("upstream_unavailable");
export const notImplemented = constructorFor("not_implemented");
export const networkError = constructorFor("network");
export const cancelled = constructorFor("cancelled");
export const unknownError = constructorFor("unknown");

const CODES: ReadonlySet<string> = new Set(ERROR_CODES);

/** The detail that holds a sentence the server wrote for people, in their language. */
export const SERVER_MESSAGE = "serverMessage";

/** What the server said of its refusal, to show under the French sentence; none for technical reasons. */
export function serverMessageOf(error: AppError): string | undefined {
  const said = error.details?.[SERVER_MESSAGE];
  return typeof said === "string" && said !== "" ? said : undefined;
}

export function isAppError(value: unknown): value is AppError {
  if (typeof value !== "object" || value === null) return false;
  const { code, message } = value as { code?: unknown; message?: unknown };
  return typeof code === "string" && CODES.has(code) && typeof message === "string";
}

export function httpStatusToCode(status: number): ErrorCode {
  switch (status) {
    case 400:
    case 422:
      return "validation";
    case 401:
      return "unauthorized";
    case 403:
      return "forbidden";
    case 404:
    case 410:
      return "not_found";
    case 409:
      return "conflict";
    case 429:
      return "rate_limited";
    case 501:
      return "not_implemented";
  }
  return status >= 500 ? "upstream_unavailable" : "unknown";
}

export function fromHttpStatus(status: number, message?: string, extra?: ErrorExtra): AppError {
  const code = httpStatusToCode(status);
  return appError(code, message ?? `Réponse HTTP ${status}`, {
    ...extra,
    userMessage: extra?.userMessage ?? DEFAULT_USER_MESSAGES[code],
    details: { status, ...extra?.details },
  });
}

export function withUserMessage(error: AppError, userMessage: string): AppError {
  return { ...error, userMessage };
}

export function describeError(error: AppError): string {
  return error.userMessage ? error.userMessage : DEFAULT_USER_MESSAGES[error.code];
}

function isErrorObject(value: object): value is Error {
  // Errors from another realm (an injected fetch, a test DOM) fail instanceof.
  return value instanceof Error || Object.prototype.toString.call(value) === "[object Error]";
}

function isAbort(value: object): boolean {
  const { name, code } = value as { name?: unknown; code?: unknown };
  return name === "AbortError" || name === "TimeoutError" || code === 20;
}

/** Every catch block hands its caught value here; nothing untyped goes further. */
export function toAppError(value: unknown): AppError {
  if (isAppError(value)) {
    if (typeof value.userMessage === "string" && value.userMessage !== "") return value;
    return { ...value, userMessage: DEFAULT_USER_MESSAGES[value.code] };
  }
  if (typeof value === "object" && value !== null) {
    if (isAbort(value)) return cancelled("Opération interrompue", { cause: value });
    if (isErrorObject(value)) {
      const message = typeof value.message === "string" ? value.message : "";
      if (value instanceof TypeError || value.name === "TypeError") {
        return networkError(message || "Échec de la requête réseau", { cause: value });
      }
      return unknownError(message || String(value.name), { cause: value });
    }
  }
  if (typeof value === "string" && value !== "") return unknownError(value);
  return unknownError("Erreur sans description", { cause: value });
}
