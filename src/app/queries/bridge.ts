// The one place where a service's failed `Result` becomes a rejected query promise, and the one
// place that turns any error a query or mutation received into the text to show.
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
