import { describe, expect, it } from "vitest";
import { appError, type AppError, type ErrorCode } from "@norvel/types";
import {
  DEFAULT_USER_MESSAGES,
  cancelled,
  conflict,
  describeError,
  forbidden,
  fromHttpStatus,
  httpStatusToCode,
  isAppError,
  networkError,
  notFound,
  notImplemented,
  rateLimited,
  toAppError,
  unauthorized,
  unknownError,
  upstreamUnavailable,
  validation,
  withUserMessage,
} from "./errors";

describe("httpStatusToCode", () => {
  const rows: [number, ErrorCode][] = [
    [400, "validation"],
    [422, "validation"],
    [401, "unauthorized"],
    [403, "forbidden"],
    [404, "not_found"],
    [410, "not_found"],
    [409, "conflict"],
    [429, "rate_limited"],
    [501, "not_implemented"],
    [500, "upstream_unavailable"],
    [503, "upstream_unavailable"],
    [507, "upstream_unavailable"],
    [413, "unknown"],
    [302, "unknown"],
    [100, "unknown"],
    [200, "unknown"],
  ];
  it.each(rows)("%i gives %s", (status, code) => {
    expect(httpStatusToCode(status)).toBe(code);
  });
});

describe("constructors", () => {
  const rows: [string, (m?: string) => AppError, ErrorCode][] = [
    ["unauthorized", unauthorized, "unauthorized"],
    ["forbidden", forbidden, "forbidden"],
    ["notFound", notFound, "not_found"],
    ["conflict", conflict, "conflict"],
    ["validation", validation, "validation"],
    ["rateLimited", rateLimited, "rate_limited"],
    ["upstreamUnavailable", upstreamUnavailable, "upstream_unavailable"],
    ["notImplemented", notImplemented, "not_implemented"],
    ["networkError", networkError, "network"],
    ["cancelled", cancelled, "cancelled"],
    ["unknownError", unknownError, "unknown"],
  ];
  it.each(rows)("%s fixes its code and defaults both texts", (_name, make, code) => {
    expect(make()).toEqual({ code, message: DEFAULT_USER_MESSAGES[code], userMessage: DEFAULT_USER_MESSAGES[code] });
    expect(make("technique")).toEqual({ code, message: "technique", userMessage: DEFAULT_USER_MESSAGES[code] });
  });

  it("copies the extra fields, and the extra user message wins", () => {
    const cause = new Error("x");
    expect(notFound("m", { userMessage: "Introuvable.", details: { id: "1" }, cause })).toEqual({
      code: "not_found",
      message: "m",
      userMessage: "Introuvable.",
      details: { id: "1" },
      cause,
    });
  });

  it("appError never lets the extra fields replace code or message", () => {
    const sneaky = { userMessage: "u", code: "forbidden", message: "autre" } as unknown as Parameters<typeof appError>[2];
    expect(appError("quota_exceeded", "plein", sneaky)).toEqual({ code: "quota_exceeded", message: "plein", userMessage: "u" });
  });

  it("texts use the typographic apostrophe", () => {
    for (const text of Object.values(DEFAULT_USER_MESSAGES)) expect(text).not.toContain("'");
    expect(DEFAULT_USER_MESSAGES.network).toBe("NorvelSuite n’arrive pas à joindre le service.");
  });
});

describe("fromHttpStatus", () => {
  it("defaults the message and puts the status first in details", () => {
    expect(fromHttpStatus(404)).toEqual({
      code: "not_found",
      message: "Réponse HTTP 404",
      userMessage: DEFAULT_USER_MESSAGES.not_found,
      details: { status: 404 },
    });
  });
  it("lets the extra details replace the status", () => {
    const e = fromHttpStatus(500, "panne", { userMessage: "Panne.", details: { status: 599, path: "/x" } });
    expect(e).toEqual({ code: "upstream_unavailable", message: "panne", userMessage: "Panne.", details: { status: 599, path: "/x" } });
  });
});

describe("describeError and withUserMessage", () => {
  it("falls back to the code's default text", () => {
    expect(describeError(appError("quota_exceeded", "507"))).toBe("Votre espace de stockage est plein.");
    expect(describeError(appError("network", "x", { userMessage: "" }))).toBe(DEFAULT_USER_MESSAGES.network);
    expect(describeError(appError("network", "x", { userMessage: "Hors ligne." }))).toBe("Hors ligne.");
  });
  it("withUserMessage replaces only the sentence", () => {
    const e = withUserMessage(conflict("412 sur PUT /a"), "Modifié ailleurs.");
    expect(e).toEqual({ code: "conflict", message: "412 sur PUT /a", userMessage: "Modifié ailleurs." });
  });
});

describe("isAppError", () => {
  it.each([
    [{ code: "network", message: "" }, true],
    [{ code: "network" }, false],
    [{ code: "boom", message: "x" }, false],
    [{ code: 1, message: "x" }, false],
    [null, false],
    ["network", false],
  ])("%j gives %s", (value, expected) => {
    expect(isAppError(value)).toBe(expected);
  });
});

describe("toAppError", () => {
  it("returns an AppError with a sentence unchanged", () => {
    const e = forbidden("x");
    expect(toAppError(e)).toBe(e);
  });

  it("completes an AppError without sentence", () => {
    const e = appError("conflict", "412", { userMessage: "" });
    const out = toAppError(e);
    expect(out).not.toBe(e);
    expect(out).toEqual({ code: "conflict", message: "412", userMessage: DEFAULT_USER_MESSAGES.conflict });
  });

  const abort = new DOMException("The operation was aborted.", "AbortError");
  const timeout = new DOMException("timed out", "TimeoutError");
  const legacyAbort = { code: 20, name: "Whatever" };
  const typeError = new TypeError("fetch failed");
  const emptyTypeError = new TypeError("");
  const plain = new Error("boom");
  const nameless = new RangeError("");
  const rows: [string, unknown, ErrorCode, string, boolean][] = [
    ["an abort", abort, "cancelled", "Opération interrompue", true],
    ["a time-out", timeout, "cancelled", "Opération interrompue", true],
    ["a legacy abort code", legacyAbort, "cancelled", "Opération interrompue", true],
    ["a failed connection", typeError, "network", "fetch failed", true],
    ["a type error without message", emptyTypeError, "network", "Échec de la requête réseau", true],
    ["another error", plain, "unknown", "boom", true],
    ["an error without message", nameless, "unknown", "RangeError", true],
    ["a text", "disque plein", "unknown", "disque plein", false],
    ["an empty text", "", "unknown", "Erreur sans description", true],
    ["undefined", undefined, "unknown", "Erreur sans description", true],
    ["a number", 42, "unknown", "Erreur sans description", true],
  ];
  it.each(rows)("%s", (_name, value, code, message, hasCause) => {
    const out = toAppError(value);
    expect(out.code).toBe(code);
    expect(out.message).toBe(message);
    expect(out.userMessage).toBe(DEFAULT_USER_MESSAGES[code]);
    expect("cause" in out).toBe(hasCause);
    if (hasCause) expect(out.cause).toBe(value);
  });

  it("recognises a type error from another realm by its name", () => {
    const foreign = Object.assign(Object.create(null), { name: "TypeError", message: "Load failed" });
    Object.defineProperty(foreign, Symbol.toStringTag, { value: "Error" });
    expect(toAppError(foreign).code).toBe("network");
  });
});
