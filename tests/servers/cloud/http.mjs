// @ts-check
// Small helpers shared by the test cloud server's handlers: answers, bodies, errors.

/** @typedef {import("node:http").IncomingMessage} Request */
/** @typedef {import("node:http").ServerResponse} Response */

export const XML_TYPE = "application/xml; charset=utf-8";
export const MAX_XML_BODY = 1024 * 1024;

export class HttpError extends Error {
  /** @param {number} status @param {string} message @param {string} [exception] */
  constructor(status, message, exception = "Sabre\\DAV\\Exception") {
    super(message);
    this.status = status;
    this.exception = exception;
  }
}

/** @param {Response} res @param {number} status @param {string | Buffer | Buffer[] | null} [body] @param {Record<string, string | number>} [headers] */
export function send(res, status, body = null, headers = {}) {
  const parts = body === null ? [] : Array.isArray(body) ? body : [typeof body === "string" ? Buffer.from(body, "utf8") : body];
  const length = parts.reduce((sum, part) => sum + part.length, 0);
  res.writeHead(status, { ...headers, "Content-Length": length });
  if (res.req.method === "HEAD") {
    res.end();
    return;
  }
  for (const part of parts) res.write(part);
  res.end();
}

/** The error document of the server's WebDAV layer. @param {Response} res @param {HttpError} error */
export function sendDavError(res, error) {
  const body =
    '<?xml version="1.0" encoding="utf-8"?>\n<d:error xmlns:d="DAV:" xmlns:s="http://sabredav.org/ns">' +
    `<s:exception>${error.exception}</s:exception><s:message>${error.message.replace(/&/g, "&amp;").replace(/</g, "&lt;")}</s:message></d:error>`;
  send(res, error.status, body, { "Content-Type": XML_TYPE });
}

/**
 * The whole body, as the pieces that arrived. Bodies of XML requests are bounded.
 * @param {Request} req @param {number} [limit] @returns {Promise<Buffer[]>}
 */
export async function readBody(req, limit = Infinity) {
  /** @type {Buffer[]} */
  const parts = [];
  let total = 0;
  for await (const part of req) {
    total += part.length;
    if (total > limit) throw new HttpError(413, "Request body too large");
    parts.push(part);
  }
  return parts;
}

/** @param {Request} req */
export async function readText(req) {
  return Buffer.concat(await readBody(req, MAX_XML_BODY)).toString("utf8");
}

/** @param {Request} req @param {string} name */
export function header(req, name) {
  const value = req.headers[name.toLowerCase()];
  return Array.isArray(value) ? value[0] : value;
}
