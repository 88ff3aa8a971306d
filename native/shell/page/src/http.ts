// A fetch-compatible function over the shell's HTTP facility: the request leaves from the native
// side (only to the addresses its scope admits), the answer's body streams back in chunks.
// Failures reject with a TypeError and aborts with an AbortError, as a browser's fetch does.
import { fromBase64 } from "./bytes";
import { invoke } from "./core";
import { heldBytes } from "./held-bytes";

/** Options of the native client, beside the usual ones of `fetch`. */
export interface ClientOptions {
  /** Redirects followed before giving up; 0 hands a redirect answer over as it is. */
  maxRedirections?: number;
  /** Milliseconds allowed to connect. */
  connectTimeout?: number;
  /** Milliseconds allowed for the answer's head, and for any silence of its body. */
  timeout?: number;
  /**
   * The account whose password the native side holds: it adds the account's Authorization header
   * itself, only to an address on the account's server, so the page never holds the credential.
   * A request to another origin naming it is refused.
   */
  account?: { readonly server: string; readonly username: string };
}

interface Head {
  status: number;
  statusText: string;
  headers: [string, string][];
  url: string;
  rid: number;
  /** A small answer's whole body, in Base64: the request is then over on the native side. */
  body?: string;
}

function message(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

function abortError(signal: AbortSignal | null | undefined): unknown {
  return signal?.reason ?? new DOMException("La requête a été annulée.", "AbortError");
}

// A Blob is read at once as a whole, never through the request's stream, and not at all when the
// page still holds its bytes.
async function bodyBytes(request: Request, given: BodyInit | null | undefined): Promise<Uint8Array | null> {
  if (given instanceof Blob) return heldBytes(given) ?? new Uint8Array(await given.arrayBuffer());
  return request.body === null ? null : new Uint8Array(await request.arrayBuffer());
}

// Statuses whose answers carry no body for the Response constructor.
const NULL_BODY = new Set([101, 103, 204, 205, 304]);

// Text crosses the web view's channel compressed: the channel carries a few megabytes of a
// listing many times slower than the native side deflates them and the page inflates them.
const TEXT_TYPE = /^\s*(text\/|application\/([\w.-]+\+)?(xml|json)\b|application\/javascript\b)/i;

function carriedDeflated(headers: readonly [string, string][]): boolean {
  if (typeof DecompressionStream === "undefined") return false;
  const type = headers.find(([name]) => name.toLowerCase() === "content-type")?.[1];
  return type !== undefined && TEXT_TYPE.test(type);
}

async function inflated(chunk: ArrayBuffer): Promise<Uint8Array> {
  const plain = new Response(chunk).body!.pipeThrough(new DecompressionStream("deflate-raw"));
  return new Uint8Array(await new Response(plain).arrayBuffer());
}

/**
 * Sends a request through the shell. The same arguments as `fetch`, plus the native client's
 * options.
 */
export async function fetch(input: RequestInfo | URL, init?: RequestInit & ClientOptions): Promise<Response> {
  const signal = init?.signal ?? (input instanceof Request ? input.signal : undefined);
  if (signal?.aborted) throw abortError(signal);
  // The Request constructor settles the method, the headers (with the body's own content type)
  // and refuses what fetch refuses, such as a GET with a body.
  const request = new Request(input, init);
  const buffer = await bodyBytes(request, init?.body);
  const headers: [string, string][] = [];
  request.headers.forEach((value, name) => headers.push([name, value]));

  let rid: number;
  try {
    // The body goes raw beside the arguments: never re-encoded on either side.
    rid = await invoke<number>(
      "plugin:http|fetch",
      {
        clientConfig: {
          method: request.method,
          url: request.url,
          headers,
          connectTimeout: init?.connectTimeout,
          timeout: init?.timeout,
          maxRedirections: init?.maxRedirections,
          account: init?.account ? { server: init.account.server, username: init.account.username } : undefined,
        },
      },
      buffer ?? undefined,
    );
  } catch (error) {
    throw new TypeError(message(error), { cause: error });
  }

  let aborted = false;
  const onAbort = () => {
    aborted = true;
    void invoke("plugin:http|fetch_cancel", { rid }).catch(() => undefined);
  };
  signal?.addEventListener("abort", onAbort, { once: true });

  let head: Head;
  try {
    if (signal?.aborted) onAbort();
    head = await invoke<Head>("plugin:http|fetch_send", { rid });
  } catch (error) {
    signal?.removeEventListener("abort", onAbort);
    if (aborted) throw abortError(signal);
    throw new TypeError(message(error), { cause: error });
  }

  const whole = typeof head.body === "string" ? fromBase64(head.body) : null;
  if (whole !== null) signal?.removeEventListener("abort", onAbort);
  const deflate = carriedDeflated(head.headers);
  const read = () => invoke<ArrayBuffer>("plugin:http|fetch_read_body", deflate ? { rid, deflate } : { rid });
  // A deflated chunk's successor is asked for before the chunk is inflated: the native side reads
  // and deflates it meanwhile instead of waiting for the page.
  let next: Promise<ArrayBuffer> | undefined;
  const streamed = () =>
    new ReadableStream<Uint8Array>({
      async pull(controller) {
        try {
          const asked = next ?? read();
          next = undefined;
          const chunk = await asked;
          if (chunk.byteLength === 0) {
            signal?.removeEventListener("abort", onAbort);
            controller.close();
          } else if (deflate) {
            next = read();
            // Its failure is the next pull's to report.
            next.catch(() => undefined);
            controller.enqueue(await inflated(chunk));
          } else {
            controller.enqueue(new Uint8Array(chunk));
          }
        } catch (error) {
          signal?.removeEventListener("abort", onAbort);
          if (next !== undefined) void invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => undefined);
          controller.error(aborted ? abortError(signal) : new TypeError(message(error)));
        }
      },
      cancel() {
        signal?.removeEventListener("abort", onAbort);
        void invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => undefined);
      },
    });
  const body: BodyInit | null =
    NULL_BODY.has(head.status) || request.method === "HEAD" ? null : (whole ?? streamed());
  if (body === null && whole === null) {
    signal?.removeEventListener("abort", onAbort);
    void invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => undefined);
  }

  const responseHeaders = new Headers();
  for (const [name, value] of head.headers) {
    try {
      responseHeaders.append(name, value);
    } catch {
      // A value that is no byte string (bytes the native side could not pass as text) is left out.
    }
  }
  // Statuses outside what the constructor takes (1xx) are handed over as they are.
  const response = new Response(body, {
    status: head.status >= 200 && head.status <= 599 ? head.status : 200,
    statusText: head.statusText,
    headers: responseHeaders,
  });
  Object.defineProperty(response, "url", { value: head.url });
  Object.defineProperty(response, "redirected", { value: head.url !== request.url });
  if (head.status < 200 || head.status > 599) Object.defineProperty(response, "status", { value: head.status });
  return response;
}
