// @ts-check
// A fetch function over node:https that trusts one CA (the test server's) and no other: the tests
// hand it to the client as the session's fetch, the way the shell hands its HTTP facility.
import { Agent, request } from "node:https";
import { Readable } from "node:stream";

const NULL_BODY = new Set([101, 204, 205, 304]);
const PIECE = 1024 * 1024;

/**
 * The head alone, then the body a piece at a time, each written once the one before has gone. Given
 * whole, Node joins the head and a large body into one new buffer and encrypts all of it before the
 * first byte leaves, so the server waits idle meanwhile; libcurl, which the program sends with,
 * encrypts and sends as it goes.
 * @param {import("node:http").ClientRequest} outgoing @param {Buffer} bytes
 */
function writeInPieces(outgoing, bytes) {
  outgoing.flushHeaders();
  let at = 0;
  const next = () => {
    if (at >= bytes.length) return void outgoing.end();
    const piece = bytes.subarray(at, Math.min(at + PIECE, bytes.length));
    at += piece.length;
    outgoing.write(piece, (error) => (error ? outgoing.destroy(error) : next()));
  };
  next();
}

/** @param {HeadersInit | undefined} init @returns {Record<string, string>} */
function plainHeaders(init) {
  /** @type {Record<string, string>} */
  const out = {};
  new Headers(init ?? {}).forEach((value, name) => {
    out[name] = value;
  });
  return out;
}

/**
 * @param {string} ca PEM of the only CA to trust
 * @returns {(url: string, init?: RequestInit) => Promise<Response>}
 */
export function createTrustingFetch(ca) {
  const agent = new Agent({ ca, keepAlive: true, maxSockets: 16 });
  return (url, init = {}) =>
    new Promise((resolve, reject) => {
      const method = (init.method ?? "GET").toUpperCase();
      const headers = plainHeaders(init.headers);
      const body = init.body ?? null;
      if (body instanceof Blob) headers["content-length"] = String(body.size);
      else if (typeof body === "string") headers["content-length"] = String(Buffer.byteLength(body));
      else if (body instanceof ArrayBuffer || ArrayBuffer.isView(body)) headers["content-length"] = String(body.byteLength);
      const outgoing = request(url, { method, headers, agent, signal: init.signal ?? undefined }, (incoming) => {
        const status = incoming.statusCode ?? 0;
        const responseHeaders = new Headers();
        for (let i = 0; i + 1 < incoming.rawHeaders.length; i += 2) {
          responseHeaders.append(/** @type {string} */ (incoming.rawHeaders[i]), /** @type {string} */ (incoming.rawHeaders[i + 1]));
        }
        const empty = NULL_BODY.has(status) || method === "HEAD";
        if (empty) incoming.resume();
        const stream = empty ? null : /** @type {ReadableStream<Uint8Array>} */ (Readable.toWeb(incoming));
        resolve(new Response(stream, { status, statusText: incoming.statusMessage ?? "", headers: responseHeaders }));
      });
      outgoing.on("error", reject);
      if (body === null) outgoing.end();
      else if (typeof body === "string") outgoing.end(body);
      else if (body instanceof ArrayBuffer) writeInPieces(outgoing, Buffer.from(body));
      else if (ArrayBuffer.isView(body)) writeInPieces(outgoing, Buffer.from(body.buffer, body.byteOffset, body.byteLength));
      else if (body instanceof Blob) {
        // Read whole, then written: streamed in 64 KiB pieces through web streams, a 10 MiB chunk
        // costs twice as long, and one chunk in memory is what the upload allows anyway.
        body.arrayBuffer().then((bytes) => writeInPieces(outgoing, Buffer.from(bytes)), (error) => outgoing.destroy(error));
      } else reject(new TypeError("unsupported body"));
    });
}
