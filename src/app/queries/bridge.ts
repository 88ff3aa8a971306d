// The one place where a service's failed `Result` becomes a rejected query promise, and the one
// place that turns any error a query or mutation received into the text to show.
import { serverMessageOf } from "@norvel/core";
import type { AppError, Result } from "@norvel/types";

export class NorvelQueryError extends Error {
  override readonly name = "NorvelQueryError";
  readonly appError: AppError;

  constructor(appError: AppError) {
    super(appError.message);
    this.appError = appError;
  }
}

export function unwrap<T>(result: Result<T>): T {
  if (result.ok) return result.value;
  throw new NorvelQueryError(result.error);
}

export function messageOf(error: unknown): string {
  if (error instanceof NorvelQueryError) return error.appError.userMessage || "Une erreur est survenue.";
  if (error instanceof Error) return error.message;
  return "Une erreur inattendue est survenue.";
}

/** The sentence the server wrote of its refusal (in the user's language), shown under ours. */
export function serverReasonOf(error: unknown): string | undefined {
  if (!(error instanceof NorvelQueryError)) return undefined;
  const said = serverMessageOf(error.appError);
  return said === undefined || said === error.appError.userMessage ? undefined : said;
}

/** Our sentence, then the server's own on the next line when it gave one. */
export function messageWithReasonOf(error: unknown): string {
  const said = serverReasonOf(error);
  return said === undefined ? messageOf(error) : `${messageOf(error)}\n${said}`;
}
