// The one client through which every request of the page reaches the user's cloud server.
// It never chooses how bytes travel (the fetch is given) and never throws for a failed request.
import { appError, err, ok, type AppError, type Result } from "@norvel/types";
import { SERVER_MESSAGE } from "../errors";

export type FetchFunction = (url: string, init: RequestInit) => Promise<Response>;

export interface NextcloudConfig {
  /** Server root without trailing "/", as `normalizeServerUrl` gives it. */
  readonly server: string;
  readonly username: string;
  /**
   * The complete Authorization value ("Basic ..."); the password is never in the page's records.
   * Absent: the fetch function authenticates the server's requests itself (inside the shell, the
   * native side adds the header from the secret store).
   */
  readonly authorization?: string;
  readonly displayName?: string;
  /** Absent: the page's own fetch. */
  readonly fetch?: FetchFunction;
}

export type DavBody = string | Blob | ArrayBuffer | Uint8Array<ArrayBuffer>;

export interface DavRequest {
  readonly method: string;
  /** From the server root, or a full address beginning with "http". */
  readonly path: string;
  readonly body?: DavBody;
  readonly headers?: Readonly<Record<string, string>>;
  readonly signal?: AbortSignal;
  readonly timeoutMs?: number;
  /** Each piece of a successful answer's text as it arrives, before the whole text is answered. */
  readonly onText?: (piece: string) => void;
  /** Turns a successful answer's bytes into its text (not with `onText`); UTF-8 by default. */
  readonly decode?: (bytes: Uint8Array<ArrayBuffer>) => string;
  /** Reads what a refusal (4xx) says of itself: its answer becomes the error's `details.reason`. */
  readonly refusalReason?: (text: string) => string | undefined;
}

export interface DavResponse {
  readonly status: number;
  readonly text: string;
  readonly headers: Headers;
}

export type OcsFields = Omit<DavRequest, "path" | "method"> & { readonly method?: string };

export interface NextcloudClient {
  readonly config: NextcloudConfig;
  request(request: DavRequest): Promise<Result<DavResponse>>;
  requestBlob(request: DavRequest): Promise<Result<Blob>>;
  /** The `data` of the OCS envelope, unchanged; it may be absent. */
  ocs(path: string, fields?: OcsFields): Promise<Result<unknown>>;
  url(path: string): string;
}

export const DEFAULT_TIMEOUT_MS = 30_000;
/** What is read of a refusal's body: its reason fits in far less. */
const REFUSAL_BODY_LIMIT = 64 * 1024;
const REASON_LIMIT = 300;

/** A server's reason goes to logs and the technical detail: one line, bounded. */
function cleanReason(reason: string | undefined): string | undefined {
  // Control characters are what this removes.
  // eslint-disable-next-line no-control-regex
  const text = reason?.replace(/[\u0000-\u001f\u007f]+/g, " ").trim();
  if (!text) return undefined;
  return text.length > REASON_LIMIT ? `${text.slice(0, REASON_LIMIT - 1)}…` : text;
}

/** The hint that the WebDAV layer's error document may carry (`<o:hint>`), which says why. */
export function davHint(text: string): string | undefined {
  return /<(?:[\w.-]+:)?hint\b[^>]*>([^<]*)</.exec(text)?.[1]?.trim();
}

/**
 * How the server's brute-force protection words its 429: the OCS routes answer MaxDelayReached
 * with its message (ocs/v1.php), the WebDAV layer with this hint (Exception/TooManyRequests.php).
 * It refuses every login from the address, right or wrong, while more than ten failed in the last
 * half hour (lib/private/Security/Bruteforce/Throttler.php).
 */
const BRUTE_FORCE_REASONS: ReadonlySet<string> = new Set(["Reached maximum delay", "too many requests"]);

/** A 429 of the server's brute-force protection, not of a proxy's rate limit. */
export function blockedAfterFailedLogins(error: AppError): boolean {
  const reason = error.details?.["reason"];
  return error.code === "rate_limited" && typeof reason === "string" && BRUTE_FORCE_REASONS.has(reason);
}

/** The detail of a refusal that says how many seconds the server asked to wait (Retry-After). */
export const RETRY_AFTER = "retryAfterSeconds";

/**
 * The wait a Retry-After value asks for, in whole seconds: a number of seconds or an HTTP date
 * (RFC 9110, 10.2.3); nothing for a value that is neither.
 */
export function retryAfterSeconds(value: string | null | undefined, now = Date.now()): number | undefined {
  const text = value?.trim() ?? "";
  if (/^\d+$/.test(text)) return Number.parseInt(text, 10);
  if (!/[a-z]/i.test(text)) return undefined;
  const at = Date.parse(text);
  return Number.isNaN(at) ? undefined : Math.max(0, Math.ceil((at - now) / 1000));
}

/** "dans 45 secondes", "dans 2 minutes", "dans environ 3 heures". */
export function waitText(seconds: number): string {
  const plural = (n: number, word: string) => `${n.toLocaleString("fr-FR")} ${word}${n > 1 ? "s" : ""}`;
  if (seconds < 60) return `dans ${plural(Math.max(1, seconds), "seconde")}`;
  const minutes = Math.ceil(seconds / 60);
  if (minutes < 90) return `dans ${plural(minutes, "minute")}`;
  return `dans environ ${plural(Math.round(minutes / 60), "heure")}`;
}

/** When a refusal said to try again: its Retry-After, else `otherwise`. */
export function retryText(error: AppError, otherwise: string): string {
  const seconds = error.details?.[RETRY_AFTER];
  return typeof seconds === "number" ? waitText(seconds) : otherwise;
}

/**
 * `details.status` keeps the HTTP (or OCS) status, so that a caller can tell apart refusals that
 * share a code; `details.reason` holds what the server said of its refusal, when it said anything;
 * `details.retryAfterSeconds` the wait its Retry-After asked for.
 */
export function errorFromStatus(status: number, method: string, path: string, reason?: string, retryAfter?: number): AppError {
  const said = cleanReason(reason);
  const message = `${status} sur ${method} ${path}${said === undefined ? "" : ` — ${said}`}`;
  const details = {
    status,
    ...(said === undefined ? {} : { reason: said }),
    ...(retryAfter === undefined ? {} : { [RETRY_AFTER]: retryAfter }),
  };
  const make = (code: AppError["code"], userMessage: string) => appError(code, message, { userMessage, details });
  if (status === 401) return make("unauthorized", "Vos identifiants ont été refusés. Reconnectez-vous.");
  if (status === 403) return make("forbidden", "Vous n’avez pas les droits nécessaires sur cet élément.");
  if (status === 404) return make("not_found", "Cet élément est introuvable sur le serveur.");
  if (status === 405 || status === 412) return make("conflict", "Un élément portant ce nom existe déjà.");
  // WebDAV answers 409 when the folder that should hold the item is missing.
  if (status === 409) {
    return make("conflict", "Le dossier qui doit contenir cet élément est introuvable sur le serveur. Il a peut-être été déplacé ou supprimé.");
  }
  if (status === 423) {
    return make("conflict", "Cet élément est verrouillé, sans doute parce qu’il est en cours de modification ailleurs. Réessayez dans quelques instants.");
  }
  // A proxy in front of the server (nginx's client_max_body_size) as often as the server itself.
  if (status === 413) {
    return make("validation", "Le serveur a refusé la taille de cet envoi : elle dépasse ce qu’il accepte en une seule demande.");
  }
  if (status === 429) {
    if (said !== undefined && BRUTE_FORCE_REASONS.has(said)) {
      const when = retryAfter === undefined ? "dans une demi-heure" : waitText(retryAfter);
      return make(
        "rate_limited",
        `Trop de connexions ont échoué depuis votre réseau : le serveur NorvelCloud refuse toutes vos demandes pour le moment. Réessayez ${when}.`,
      );
    }
    const when = retryAfter === undefined ? "dans quelques minutes" : waitText(retryAfter);
    return make("rate_limited", `Le serveur NorvelCloud refuse vos demandes pour le moment : il en a reçu trop d’affilée. Réessayez ${when}.`);
  }
  if (status === 507) {
    return make(
      "quota_exceeded",
      "Votre espace de stockage est plein. Faites de la place, ou choisissez une formule offrant plus d’espace.",
    );
  }
  if (status >= 500) return make("upstream_unavailable", "Le serveur NorvelCloud est momentanément indisponible.");
  return make("unknown", "La demande n’a pas abouti.");
}

/**
 * An OCS refusal's reason is a sentence written for people, in their language: it is kept as
 * `details.serverMessage`, to show under the French one. WebDAV's reasons are for logs only.
 */
function saidByServer(error: AppError): AppError {
  const reason = error.details?.["reason"];
  return typeof reason === "string" ? { ...error, details: { ...error.details, [SERVER_MESSAGE]: reason } } : error;
}

/** A refusal with that status: several statuses share one code. */
export function refusedWith(error: AppError, status: number): boolean {
  return error.details?.["status"] === status;
}

function withHeader(headers: Record<string, string>, name: string, value: string): void {
  for (const key of Object.keys(headers)) if (key.toLowerCase() === name.toLowerCase()) delete headers[key];
  headers[name] = value;
}

function originOf(address: string): string | undefined {
  try {
    return new URL(address).origin;
  } catch {
    return undefined;
  }
}

type Outcome = "caller" | "timeout" | "other";

/** Rejects as soon as `signal` fires, even when the promise itself ignores it. */
function untilAborted<T>(promise: Promise<T>, signal: AbortSignal): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(signal.reason);
    if (signal.aborted) onAbort();
    signal.addEventListener("abort", onAbort, { once: true });
    promise.then(resolve, reject).finally(() => signal.removeEventListener("abort", onAbort));
  });
}

interface Exchange {
  readonly method: string;
  /** The path named in error messages. */
  readonly label: string;
  readonly timeoutMs: number;
  readonly callerSignal: AbortSignal | undefined;
  readonly controller: AbortController;
  outcome(): Outcome;
  armInactivity(): void;
  finish(): void;
}

function failure(exchange: Exchange, cause: unknown): AppError {
  const where = `${exchange.method} ${exchange.label}`;
  switch (exchange.outcome()) {
    case "caller":
      return appError("cancelled", "Requête annulée", { cause });
    case "timeout":
      return appError("network", `Délai dépassé sur ${where}`, { userMessage: "Le serveur NorvelCloud ne répond pas.", cause });
    default:
      return appError("network", `Échec réseau sur ${where}`, {
        userMessage: "NorvelSuite n’arrive pas à joindre le serveur.",
        cause,
      });
  }
}

function startExchange(method: string, label: string, timeoutMs: number, callerSignal?: AbortSignal): Exchange {
  const controller = new AbortController();
  let timedOut = false;
  const expire = () => {
    timedOut = true;
    controller.abort(new DOMException("Délai dépassé", "TimeoutError"));
  };
  // The total limit bounds the wait for the response head; once it has come, the body is only
  // bounded by inactivity, so that a long download is never cut while bytes keep coming.
  let timer: ReturnType<typeof setTimeout> | undefined = setTimeout(expire, timeoutMs);
  const onCallerAbort = () => controller.abort(callerSignal?.reason);
  callerSignal?.addEventListener("abort", onCallerAbort, { once: true });
  if (callerSignal?.aborted) onCallerAbort();
  return {
    method,
    label,
    timeoutMs,
    callerSignal,
    controller,
    outcome: () => (callerSignal?.aborted ? "caller" : timedOut ? "timeout" : "other"),
    armInactivity() {
      clearTimeout(timer);
      timer = setTimeout(expire, timeoutMs);
    },
    finish() {
      clearTimeout(timer);
      timer = undefined;
      callerSignal?.removeEventListener("abort", onCallerAbort);
    },
  };
}

/** The body, or its first `limit` bytes (the rest is cancelled); `arrived` sees each chunk as it comes. */
async function readBody(
  response: Response,
  exchange: Exchange,
  limit = Infinity,
  arrived?: (chunk: Uint8Array<ArrayBuffer>) => void,
): Promise<Uint8Array<ArrayBuffer>[]> {
  const chunks: Uint8Array<ArrayBuffer>[] = [];
  if (!response.body) return chunks;
  const reader = response.body.getReader();
  let size = 0;
  try {
    for (;;) {
      exchange.armInactivity();
      const { done, value } = await untilAborted(reader.read(), exchange.controller.signal);
      if (done) return chunks;
      chunks.push(value as Uint8Array<ArrayBuffer>);
      arrived?.(value as Uint8Array<ArrayBuffer>);
      size += value.byteLength;
      if (size >= limit) {
        reader.cancel().catch(() => undefined);
        return chunks;
      }
    }
  } catch (cause) {
    reader.cancel().catch(() => undefined);
    throw cause;
  }
}

/**
 * `ocs.meta.message` of an OCS envelope, if the text is one; a controller that answers its refusal
 * as data (the direct-editing one) leaves the meta empty and says it in `ocs.data.message`.
 */
function ocsMessage(text: string): string | undefined {
  try {
    const ocs = (JSON.parse(text) as { ocs?: { meta?: { message?: unknown }; data?: { message?: unknown } } } | null)?.ocs;
    const said = [ocs?.meta?.message, ocs?.data?.message].find((message) => typeof message === "string" && message.trim() !== "");
    return typeof said === "string" ? said : undefined;
  } catch {
    return undefined;
  }
}

/** The text of a body decoded chunk by chunk as it arrives, each piece handed to `onText`. */
function textAsItArrives(onText: (piece: string) => void) {
  const decoder = new TextDecoder("utf-8");
  let text = "";
  const take = (piece: string) => {
    if (piece === "") return;
    text += piece;
    onText(piece);
  };
  return {
    arrived: (chunk: Uint8Array<ArrayBuffer>) => take(decoder.decode(chunk, { stream: true })),
    whole: () => {
      take(decoder.decode());
      return text;
    },
  };
}

function joined(chunks: readonly Uint8Array<ArrayBuffer>[]): Uint8Array<ArrayBuffer> {
  if (chunks.length === 1) return chunks[0]!;
  const bytes = new Uint8Array(chunks.reduce((size, chunk) => size + chunk.byteLength, 0));
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.byteLength;
  }
  return bytes;
}

function decodeText(chunks: readonly Uint8Array<ArrayBuffer>[]): string {
  const decoder = new TextDecoder("utf-8");
  let text = "";
  for (const chunk of chunks) text += decoder.decode(chunk, { stream: true });
  return text + decoder.decode();
}

export function createNextcloudClient(config: NextcloudConfig): NextcloudClient {
  const root = config.server.replace(/\/+$/, "");
  const serverOrigin = originOf(root);

  const url = (path: string): string => {
    if (path.startsWith("http")) return path;
    return `${root}${path.startsWith("/") ? "" : "/"}${path}`;
  };

  async function exchange<T>(
    request: DavRequest,
    label: string,
    take: (response: Response, chunks: Uint8Array<ArrayBuffer>[]) => Result<T>,
    /** Reads the server's reason out of a refusal's body; absent, the body is not read. */
    refusalReason?: (text: string) => string | undefined,
    /** Sees each chunk of a successful answer's body as it arrives. */
    arrived?: (chunk: Uint8Array<ArrayBuffer>) => void,
  ): Promise<Result<T>> {
    const address = url(request.path);
    let target: URL;
    try {
      target = new URL(address);
    } catch (cause) {
      return err(
        appError("validation", `Adresse invalide pour ${request.method} ${label}`, {
          userMessage: "L’adresse demandée au serveur est invalide.",
          cause,
        }),
      );
    }
    if (target.protocol !== "https:") {
      return err(
        appError("validation", `Adresse non chiffrée refusée pour ${request.method} ${label}`, {
          userMessage: "NorvelSuite n’envoie aucune demande à une adresse non chiffrée (http).",
        }),
      );
    }

    const headers: Record<string, string> = {};
    // The session's credentials go only to the session's own server, never to an address
    // that a server answer or a caller handed over.
    if (config.authorization !== undefined && serverOrigin !== undefined && target.origin === serverOrigin) {
      headers.Authorization = config.authorization;
    }
    headers["OCS-APIRequest"] = "true";
    for (const [name, value] of Object.entries(request.headers ?? {})) withHeader(headers, name, value);

    const live = startExchange(request.method, label, request.timeoutMs ?? DEFAULT_TIMEOUT_MS, request.signal);
    const fetchFn: FetchFunction = config.fetch ?? ((input, init) => globalThis.fetch(input, init));
    let response: Response;
    try {
      const pending = Promise.resolve().then(() =>
        fetchFn(address, { method: request.method, body: request.body ?? null, headers, signal: live.controller.signal }),
      );
      // A head that arrives after we gave up must not keep its connection open.
      pending.then(
        (late) => {
          if (live.controller.signal.aborted) late.body?.cancel().catch(() => undefined);
        },
        () => undefined,
      );
      response = await untilAborted(pending, live.controller.signal);
    } catch (cause) {
      const error = failure(live, cause);
      live.finish();
      return err(error);
    }
    try {
      if (response.status < 200 || response.status > 299) {
        let reason: string | undefined;
        // A 429 always says whose it is: the server's brute-force protection or a proxy's limit.
        const readReason = refusalReason ?? (response.status === 429 ? davHint : undefined);
        if (readReason && response.status >= 400 && response.status < 500) {
          // The refusal stands even when its reason cannot be read.
          reason = await readBody(response, live, REFUSAL_BODY_LIMIT).then(
            (chunks) => readReason(decodeText(chunks)),
            () => undefined,
          );
        } else {
          response.body?.cancel().catch(() => undefined);
        }
        const wait = response.status === 429 || response.status === 503 ? retryAfterSeconds(response.headers.get("retry-after")) : undefined;
        return err(errorFromStatus(response.status, request.method, label, reason, wait));
      }
      let chunks: Uint8Array<ArrayBuffer>[];
      try {
        chunks = await readBody(response, live, Infinity, arrived);
      } catch (cause) {
        return err(failure(live, cause));
      }
      return take(response, chunks);
    } finally {
      live.finish();
    }
  }

  return {
    config,
    url,
    request: (request) => {
      const streamed = request.onText ? textAsItArrives(request.onText) : undefined;
      return exchange(
        request,
        request.path,
        (response, chunks) => {
          const text = streamed ? streamed.whole() : request.decode ? request.decode(joined(chunks)) : decodeText(chunks);
          return ok({ status: response.status, text, headers: response.headers });
        },
        request.refusalReason,
        streamed?.arrived,
      );
    },
    requestBlob: (request) =>
      exchange(request, request.path, (response, chunks) =>
        ok(new Blob(chunks, { type: response.headers.get("content-type") ?? "" })),
      ),
    async ocs(path, fields = {}) {
      const method = fields.method ?? "GET";
      const headers: Record<string, string> = { Accept: "application/json" };
      for (const [name, value] of Object.entries(fields.headers ?? {})) withHeader(headers, name, value);
      const sent = `${path}${path.includes("?") ? "&" : "?"}format=json`;
      // The v2 routes refuse with the HTTP status itself and say why in the envelope.
      const answer = await exchange(
        { ...fields, method, path: sent, headers },
        path,
        (_response, chunks) => ok(decodeText(chunks)),
        ocsMessage,
      );
      if (!answer.ok) return err(saidByServer(answer.error));
      let body: unknown;
      try {
        body = JSON.parse(answer.value);
      } catch (cause) {
        return err(
          appError("upstream_unavailable", `Réponse OCS illisible sur ${path}`, {
            userMessage: "Le serveur a renvoyé une réponse inattendue.",
            cause,
          }),
        );
      }
      const envelope = (body as { ocs?: unknown } | null)?.ocs;
      if (typeof envelope !== "object" || envelope === null) return ok(undefined);
      const meta = (envelope as { meta?: { statuscode?: unknown; message?: unknown } }).meta;
      const statuscode = meta?.statuscode;
      // The v1 routes answer HTTP 200 even when they refuse.
      if (typeof statuscode === "number" && statuscode >= 300) {
        const reason = ocsMessage(answer.value);
        return err(saidByServer(errorFromStatus(statuscode >= 400 ? statuscode : 500, "OCS", path, reason)));
      }
      return ok((envelope as { data?: unknown }).data);
    },
  };
}
