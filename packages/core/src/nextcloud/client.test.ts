import { afterEach, describe, expect, it, vi } from "vitest";
import type { AppError, Result } from "@norvel/types";
import {
  blockedAfterFailedLogins,
  createNextcloudClient,
  errorFromStatus,
  retryAfterSeconds,
  waitText,
  type FetchFunction,
  type NextcloudConfig,
} from "./client";

const SERVER = "https://cloud.norvelcloud.fr";
const AUTH = "Basic YW5uZTpzZWNyZXQ=";

interface Call {
  url: string;
  init: RequestInit;
}

function clientWith(answer: (call: Call) => Response | Promise<Response>, extra?: Partial<NextcloudConfig>) {
  const calls: Call[] = [];
  const fetch: FetchFunction = async (url, init) => {
    const call = { url, init };
    calls.push(call);
    return answer(call);
  };
  return { client: createNextcloudClient({ server: SERVER, username: "anne", authorization: AUTH, fetch, ...extra }), calls };
}

const headersOf = (call: Call | undefined) => (call?.init.headers ?? {}) as Record<string, string>;

function failed<T>(result: Result<T>): AppError {
  if (result.ok) throw new Error("expected a failure");
  return result.error;
}

afterEach(() => {
  vi.useRealTimers();
});

describe("headers and addresses", () => {
  it("sends the authorization and the OCS marker, request headers replacing them by name", async () => {
    const { client, calls } = clientWith(() => new Response("ok"));
    await client.request({ method: "PROPFIND", path: "remote.php/dav/files/anne", headers: { Depth: "1" } });
    expect(calls[0]!.url).toBe(`${SERVER}/remote.php/dav/files/anne`);
    expect(calls[0]!.init.method).toBe("PROPFIND");
    expect(headersOf(calls[0])).toEqual({ Authorization: AUTH, "OCS-APIRequest": "true", Depth: "1" });

    await client.request({ method: "GET", path: "/x", headers: { authorization: "Bearer t", "ocs-apirequest": "false" } });
    expect(headersOf(calls[1])).toEqual({ authorization: "Bearer t", "ocs-apirequest": "false" });
  });

  it("builds addresses from the server root", () => {
    const { client } = clientWith(() => new Response(""), { server: `${SERVER}/` });
    expect(client.url("/a b")).toBe(`${SERVER}/a b`);
    expect(client.url("a")).toBe(`${SERVER}/a`);
    expect(client.url("https://other.example/x")).toBe("https://other.example/x");
  });

  it.each([
    [`${SERVER}/remote.php/dav/files/anne/a.txt`, true],
    ["https://CLOUD.norvelcloud.fr:443/x", true],
    ["https://cloud.norvelcloud.fr:8443/x", false],
    ["https://files.norvelcloud.fr/x", false],
    ["https://cloud.norvelcloud.fr.evil.example/x", false],
    ["https://cloud.norvelcloud.fr@evil.example/x", false],
  ])("an absolute address %s carries the authorization: %s", async (address, withAuth) => {
    const { client, calls } = clientWith(() => new Response("ok"));
    const result = await client.request({ method: "GET", path: address });
    expect(result.ok).toBe(true);
    expect(calls[0]!.url).toBe(address);
    expect("Authorization" in headersOf(calls[0])).toBe(withAuth);
    expect(headersOf(calls[0])["OCS-APIRequest"]).toBe("true");
  });

  it.each(["http://cloud.norvelcloud.fr/x", "http://127.0.0.1:8080/x", "httpfoo"])(
    "refuses %s before sending anything",
    async (address) => {
      const { client, calls } = clientWith(() => new Response("ok"));
      const error = failed(await client.request({ method: "GET", path: address }));
      expect(error.code).toBe("validation");
      expect(calls).toHaveLength(0);
    },
  );

  it("refuses every request of a plain-http session", async () => {
    const { client, calls } = clientWith(() => new Response("ok"), { server: "http://cloud.norvelcloud.fr" });
    const error = failed(await client.request({ method: "GET", path: "/status.php" }));
    expect(error.userMessage).toBe("NorvelSuite n’envoie aucune demande à une adresse non chiffrée (http).");
    expect(calls).toHaveLength(0);
  });
});

describe("statuses", () => {
  it("takes 207 as a success, with the body and the headers", async () => {
    const { client } = clientWith(() => new Response("<multistatus/>", { status: 207, headers: { "X-A": "1" } }));
    const result = await client.request({ method: "PROPFIND", path: "/dav" });
    expect(result.ok && result.value.status).toBe(207);
    expect(result.ok && result.value.text).toBe("<multistatus/>");
    expect(result.ok && result.value.headers.get("x-a")).toBe("1");
  });

  it.each([
    [401, "unauthorized", "Vos identifiants ont été refusés. Reconnectez-vous."],
    [403, "forbidden", "Vous n’avez pas les droits nécessaires sur cet élément."],
    [404, "not_found", "Cet élément est introuvable sur le serveur."],
    [405, "conflict", "Un élément portant ce nom existe déjà."],
    [412, "conflict", "Un élément portant ce nom existe déjà."],
    [507, "quota_exceeded", "Votre espace de stockage est plein. Faites de la place, ou choisissez une formule offrant plus d’espace."],
    [500, "upstream_unavailable", "Le serveur NorvelCloud est momentanément indisponible."],
    [503, "upstream_unavailable", "Le serveur NorvelCloud est momentanément indisponible."],
    [304, "unknown", "La demande n’a pas abouti."],
    [409, "conflict", "Le dossier qui doit contenir cet élément est introuvable sur le serveur. Il a peut-être été déplacé ou supprimé."],
    [423, "conflict", "Cet élément est verrouillé, sans doute parce qu’il est en cours de modification ailleurs. Réessayez dans quelques instants."],
    [400, "unknown", "La demande n’a pas abouti."],
    [413, "validation", "Le serveur a refusé la taille de cet envoi\u00a0: elle dépasse ce qu’il accepte en une seule demande."],
    [429, "rate_limited", "Le serveur NorvelCloud refuse vos demandes pour le moment\u00a0: il en a reçu trop d’affilée. Réessayez dans quelques minutes."],
  ])("%i gives %s", async (status, code, sentence) => {
    expect(errorFromStatus(status, "MOVE", "/a")).toEqual({ code, message: `${status} sur MOVE /a`, userMessage: sentence, details: { status } });
    const { client } = clientWith(() => new Response(status === 304 ? null : "x", { status }));
    expect(failed(await client.request({ method: "MOVE", path: "/a" }))).toEqual(errorFromStatus(status, "MOVE", "/a"));
  });

  it("says when a 429 asks to try again, and whose refusal it is", async () => {
    const at = Date.UTC(2026, 11, 16, 10, 0, 0);
    // [Retry-After, seconds read]
    const waits: [string, number | undefined][] = [
      ["120", 120],
      [" 0 ", 0],
      ["Wed, 16 Dec 2026 10:05:00 GMT", 300],
      ["Wed, 16 Dec 2026 09:00:00 GMT", 0],
      ["1.5", undefined],
      ["-3", undefined],
      ["bientôt", undefined],
    ];
    for (const [value, seconds] of waits) expect(retryAfterSeconds(value, at)).toBe(seconds);
    expect([1, 45, 60, 61, 3000, 5400, 7200].map(waitText)).toEqual([
      "dans 1 seconde",
      "dans 45 secondes",
      "dans 1 minute",
      "dans 2 minutes",
      "dans 50 minutes",
      "dans environ 2 heures",
      "dans environ 2 heures",
    ]);
    const { client } = clientWith(() => new Response("<html>429</html>", { status: 429, headers: { "Retry-After": "90" } }));
    const limited = failed(await client.request({ method: "PROPFIND", path: "/dav" }));
    expect(limited.userMessage).toBe("Le serveur NorvelCloud refuse vos demandes pour le moment\u00a0: il en a reçu trop d’affilée. Réessayez dans 2 minutes.");
    expect(blockedAfterFailedLogins(limited)).toBe(false);
    // The server's own protection, as its WebDAV layer words it.
    const hint = '<d:error xmlns:d="DAV:" xmlns:o="http://owncloud.org/ns"><o:hint xmlns:o="o:">too many requests</o:hint></d:error>';
    const { client: blocking } = clientWith(() => new Response(hint, { status: 429 }));
    const blocked = failed(await blocking.request({ method: "PROPFIND", path: "/dav" }));
    expect(blockedAfterFailedLogins(blocked)).toBe(true);
    expect(blocked.userMessage).toBe(
      "Trop de connexions ont échoué depuis votre réseau\u00a0: le serveur NorvelCloud refuse toutes vos demandes pour le moment. Réessayez dans une demi-heure.",
    );
  });

  it("hands a success's text over piece by piece as it arrives, a character cut between chunks whole, and never a refusal's", async () => {
    const bytes = new TextEncoder().encode("<d:href>/Été</d:href>");
    const cut = bytes.indexOf(0xc3) + 1;
    const body = () =>
      new ReadableStream<Uint8Array>({
        start(controller) {
          controller.enqueue(bytes.slice(0, cut));
          controller.enqueue(bytes.slice(cut));
          controller.close();
        },
      });
    const pieces: string[] = [];
    const { client } = clientWith(() => new Response(body(), { status: 207 }));
    const result = await client.request({ method: "PROPFIND", path: "/dav", onText: (piece) => pieces.push(piece) });
    expect(result.ok && result.value.text).toBe("<d:href>/Été</d:href>");
    expect(pieces.join("")).toBe("<d:href>/Été</d:href>");
    expect(pieces.length).toBe(2);
    const { client: refusing } = clientWith(() => new Response(body(), { status: 404 }));
    await refusing.request({ method: "PROPFIND", path: "/dav", onText: (piece) => pieces.push(`refus ${piece}`) });
    expect(pieces.length).toBe(2);
  });

  it("gives a download as a typed Blob", async () => {
    const { client } = clientWith(() => new Response(new Uint8Array([1, 2, 3]), { headers: { "Content-Type": "image/png" } }));
    const result = await client.requestBlob({ method: "GET", path: "/f.png" });
    if (!result.ok) throw new Error("expected a blob");
    expect(result.value.type).toBe("image/png");
    expect([...new Uint8Array(await result.value.arrayBuffer())]).toEqual([1, 2, 3]);
    const { client: failing } = clientWith(() => new Response("no", { status: 404 }));
    expect(failed(await failing.requestBlob({ method: "GET", path: "/f.png" })).code).toBe("not_found");
  });
});

describe("failures, time-out and cancel", () => {
  const never = () => new Promise<Response>(() => undefined);

  it("maps a failed connection to network", async () => {
    const { client } = clientWith(() => Promise.reject(new TypeError("fetch failed")));
    const error = failed(await client.request({ method: "GET", path: "/x" }));
    expect(error).toMatchObject({
      code: "network",
      message: "Échec réseau sur GET /x",
      userMessage: "NorvelSuite n’arrive pas à joindre le serveur.",
    });
    expect(error.cause).toBeInstanceOf(TypeError);
  });

  it("ends with a time-out when no head arrives, even if the fetch ignores its signal", async () => {
    vi.useFakeTimers();
    const { client } = clientWith(never);
    const pending = client.request({ method: "GET", path: "/lent", timeoutMs: 5000 });
    await vi.advanceTimersByTimeAsync(4999);
    let settled = false;
    void pending.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(failed(await pending)).toMatchObject({
      code: "network",
      message: "Délai dépassé sur GET /lent",
      userMessage: "Le serveur NorvelCloud ne répond pas.",
    });
  });

  it("gives cancelled without a sentence when the caller cancels before the head", async () => {
    const { client, calls } = clientWith(never);
    const caller = new AbortController();
    const pending = client.request({ method: "GET", path: "/x", signal: caller.signal });
    await Promise.resolve();
    caller.abort();
    const error = failed(await pending);
    expect(error.code).toBe("cancelled");
    expect(error.message).toBe("Requête annulée");
    expect(error.userMessage).toBeUndefined();
    expect(calls[0]!.init.signal!.aborted).toBe(true);
  });

  it("gives cancelled for a signal cancelled before the call", async () => {
    const { client } = clientWith(() => new Response("x"));
    expect(failed(await client.request({ method: "GET", path: "/x", signal: AbortSignal.abort() })).code).toBe("cancelled");
  });

  function stalledBody(received: { cancelled: boolean }) {
    return new Response(
      new ReadableStream<Uint8Array>({
        start(controller) {
          controller.enqueue(new TextEncoder().encode("début"));
        },
        cancel() {
          received.cancelled = true;
        },
      }),
    );
  }

  it("lets the caller cancel while the body is still coming", async () => {
    const seen = { cancelled: false };
    const { client } = clientWith(() => stalledBody(seen));
    const caller = new AbortController();
    const pending = client.request({ method: "GET", path: "/gros", signal: caller.signal });
    await new Promise((resolve) => setTimeout(resolve, 10));
    caller.abort();
    expect(failed(await pending).code).toBe("cancelled");
    expect(seen.cancelled).toBe(true);
  });

  it("ends a body that stops coming after the inactivity limit", async () => {
    vi.useFakeTimers();
    const seen = { cancelled: false };
    const { client } = clientWith(() => stalledBody(seen));
    const pending = client.requestBlob({ method: "GET", path: "/gros", timeoutMs: 1000 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(failed(await pending)).toMatchObject({ code: "network", message: "Délai dépassé sur GET /gros" });
    expect(seen.cancelled).toBe(true);
  });

  it("never cuts a body that keeps coming, however long it takes", async () => {
    vi.useFakeTimers();
    let sent = 0;
    const { client } = clientWith(
      () =>
        new Response(
          new ReadableStream<Uint8Array>({
            async pull(controller) {
              await new Promise((resolve) => setTimeout(resolve, 400));
              if (sent === 10) controller.close();
              else controller.enqueue(new Uint8Array([sent++]));
            },
          }),
        ),
    );
    const pending = client.requestBlob({ method: "GET", path: "/long", timeoutMs: 1000 });
    await vi.advanceTimersByTimeAsync(5000);
    const result = await pending;
    if (!result.ok) throw new Error(result.error.message);
    expect(result.value.size).toBe(10);
  });
});

describe("ocs", () => {
  const envelope = (statuscode: number, data?: unknown) =>
    new Response(JSON.stringify({ ocs: { meta: { status: "x", statuscode, message: "m" }, data } }));

  it("asks for JSON and unwraps the data", async () => {
    const { client, calls } = clientWith(() => envelope(100, { id: "anne" }));
    const result = await client.ocs("/ocs/v1.php/cloud/user");
    expect(result).toEqual({ ok: true, value: { id: "anne" } });
    expect(calls[0]!.url).toBe(`${SERVER}/ocs/v1.php/cloud/user?format=json`);
    expect(calls[0]!.init.method).toBe("GET");
    expect(headersOf(calls[0])).toMatchObject({ Accept: "application/json", Authorization: AUTH, "OCS-APIRequest": "true" });

    await client.ocs("/ocs/v2.php/apps/files_sharing/api/v1/shares?path=/a", {
      method: "POST",
      body: "x=1",
      headers: { accept: "text/plain" },
    });
    expect(calls[1]!.url).toBe(`${SERVER}/ocs/v2.php/apps/files_sharing/api/v1/shares?path=/a&format=json`);
    expect(calls[1]!.init.method).toBe("POST");
    expect(headersOf(calls[1]).accept).toBe("text/plain");
    expect("Accept" in headersOf(calls[1])).toBe(false);
  });

  it.each([
    [997, "upstream_unavailable", "997 sur OCS /ocs/x — m"],
    [404, "not_found", "404 sur OCS /ocs/x — m"],
    [302, "upstream_unavailable", "500 sur OCS /ocs/x — m"],
  ])("an envelope status %i at HTTP 200 (the v1 routes) gives %s", async (statuscode, code, message) => {
    const { client } = clientWith(() => envelope(statuscode));
    expect(failed(await client.ocs("/ocs/x"))).toMatchObject({ code, message, details: { reason: "m" } });
  });

  const refusal = (status: number, body: string) => () => new Response(body, { status, headers: { "Content-Type": "application/json" } });
  const said = (status: number, message: unknown) => JSON.stringify({ ocs: { meta: { status: "failure", statuscode: status, message }, data: [] } });

  it.each<[string, () => Response, Record<string, unknown>]>([
    [
      "a v2 refusal carries the server's reason",
      refusal(403, said(403, "Public upload disabled by the administrator")),
      {
        code: "forbidden",
        message: "403 sur POST /ocs/v2.php/s — Public upload disabled by the administrator",
        userMessage: "Vous n’avez pas les droits nécessaires sur cet élément.",
        details: { status: 403, reason: "Public upload disabled by the administrator" },
      },
    ],
    ["a missing login (997) comes as 401", refusal(401, said(997, "Current user is not logged in")), { code: "unauthorized", details: { status: 401, reason: "Current user is not logged in" } }],
    ["a reason on several lines is kept on one", refusal(404, said(404, "Wrong path,\nfile/folder does not exist")), { details: { status: 404, reason: "Wrong path, file/folder does not exist" } }],
    ["a body that is no envelope gives no reason", refusal(400, "<html>Bad Request</html>"), { code: "unknown", message: "400 sur POST /ocs/v2.php/s", details: { status: 400 } }],
    ["a reason that is not a text is left out", refusal(403, said(403, { nested: true })), { details: { status: 403 } }],
    ["a server failure's body is not read", refusal(503, said(503, "maintenance")), { code: "upstream_unavailable", details: { status: 503 } }],
  ])("%s", async (_case, answer, expected) => {
    const { client } = clientWith(answer);
    const error = failed(await client.ocs("/ocs/v2.php/s", { method: "POST" }));
    expect(error).toMatchObject(expected);
    if (!("reason" in (expected.details as object))) expect(error.details).not.toHaveProperty("reason");
  });

  it("bounds a long reason", async () => {
    const { client } = clientWith(refusal(403, said(403, "x".repeat(5000))));
    const reason = failed(await client.ocs("/ocs/v2.php/s")).details?.["reason"];
    expect(typeof reason === "string" && reason.length).toBe(300);
  });

  it("takes 100 and 200 as success, an absent data as absent", async () => {
    for (const statuscode of [100, 200]) {
      const { client } = clientWith(() => envelope(statuscode));
      expect(await client.ocs("/ocs/x")).toEqual({ ok: true, value: undefined });
    }
    const { client } = clientWith(() => new Response("null"));
    expect(await client.ocs("/ocs/x")).toEqual({ ok: true, value: undefined });
  });

  it("names the caller's path in HTTP and reading failures", async () => {
    const { client } = clientWith(() => new Response("{}", { status: 401 }));
    expect(failed(await client.ocs("/ocs/user", { method: "PUT" })).message).toBe("401 sur PUT /ocs/user");
    const { client: garbled } = clientWith(() => new Response("<html>maintenance</html>"));
    expect(failed(await garbled.ocs("/ocs/user"))).toMatchObject({
      code: "upstream_unavailable",
      message: "Réponse OCS illisible sur /ocs/user",
      userMessage: "Le serveur a renvoyé une réponse inattendue.",
    });
  });
});
