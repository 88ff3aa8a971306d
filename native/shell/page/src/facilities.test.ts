// @vitest-environment jsdom
// The facility modules over a stand-in channel that answers as the native side does; the native
// side itself is tested against real servers in native/tests/facilities.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { CHANNEL_REQUEST_EVENT, PAGE_EVENT, SHELL_MARKER, resetChannelForTests } from "./core";
import { blobHolding } from "./held-bytes";
import { toBase64 } from "./bytes";
import { fetch } from "./http";
import { Store } from "./store";
import { check } from "./updater";
import { message, save } from "./dialog";
import { sendNotification } from "./notification";
import { openUrl } from "./opener";
import { downloadDir, join } from "./path";
import { exit, relaunch } from "./process";

type Call = { cmd: string; args: Record<string, unknown>; body?: ArrayBuffer | ArrayBufferView };
type Answer = (call: Call) => unknown;

let calls: Call[] = [];
let remove: () => void = () => undefined;

// Replaces any stand-in installed before.
function shell(answer: Answer): void {
  remove();
  resetChannelForTests();
  calls = [];
  (globalThis as Record<string, unknown>)[SHELL_MARKER] = true;
  const onRequest = (e: Event) => {
    const give = (e as CustomEvent<unknown>).detail;
    if (typeof give === "function")
      Reflect.construct(give, [{
        invoke: async (cmd: string, args?: Record<string, unknown>, body?: ArrayBuffer | ArrayBufferView) => {
          const call: Call = body === undefined ? { cmd, args: args ?? {} } : { cmd, args: args ?? {}, body };
          calls.push(call);
          return answer(call);
        },
      }]);
  };
  window.addEventListener(CHANNEL_REQUEST_EVENT, onRequest);
  remove = () => {
    window.removeEventListener(CHANNEL_REQUEST_EVENT, onRequest);
    delete (globalThis as Record<string, unknown>)[SHELL_MARKER];
  };
}

const bytes = (s: string) => new TextEncoder().encode(s).buffer;
/** What the native side answers when asked for a chunk deflated. */
const deflated = async (data: ArrayBuffer) =>
  new Response(new Response(data).body!.pipeThrough(new CompressionStream("deflate-raw"))).arrayBuffer();
const commands = () => calls.map((c) => c.cmd.replace(/^plugin:/, ""));

// A native HTTP facility with one scripted answer per request.
function httpShell(reply: {
  status?: number;
  headers?: [string, string][];
  chunks?: string[];
  url?: string;
  sendError?: string;
  readError?: string;
  fetchError?: string;
  hold?: Promise<void>;
  /** A small answer that the native side hands over whole with its head. */
  whole?: Uint8Array;
}) {
  const chunks = [...(reply.chunks ?? [])];
  shell(async ({ cmd, args }) => {
    switch (cmd) {
      case "plugin:http|fetch":
        if (reply.fetchError) throw reply.fetchError;
        return 7;
      case "plugin:http|fetch_send":
        await reply.hold;
        if (reply.sendError) throw reply.sendError;
        return {
          status: reply.status ?? 200,
          statusText: "OK",
          headers: reply.headers ?? [],
          url: reply.url ?? (calls[0]?.args.clientConfig as { url: string }).url,
          rid: args.rid,
          ...(reply.whole ? { body: toBase64(reply.whole) } : {}),
        };
      case "plugin:http|fetch_read_body": {
        const next = chunks.shift();
        if (next === undefined && reply.readError) throw reply.readError;
        return args.deflate === true && next ? deflated(bytes(next)) : bytes(next ?? "");
      }
      default:
        return null;
    }
  });
}

beforeEach(() => resetChannelForTests());
afterEach(() => remove());

describe("fetch over the shell", () => {
  it("sends the method, headers and body, and streams the answer back", async () => {
    httpShell({ status: 207, headers: [["ETag", '"abc"'], ["Content-Type", "application/xml"]], chunks: ["<multi", "status/>"] });
    const r = await fetch("https://cloud.example.fr/remote.php/dav/files/u/", {
      method: "PROPFIND",
      headers: { Depth: "1", Authorization: "Basic dTpw" },
      body: "<d:propfind/>",
      timeout: 30000,
    });
    const config = calls[0]!.args.clientConfig as Record<string, unknown>;
    expect(config.method).toBe("PROPFIND");
    expect(config.url).toBe("https://cloud.example.fr/remote.php/dav/files/u/");
    expect(new Map(config.headers as [string, string][])).toEqual(
      new Map([["authorization", "Basic dTpw"], ["content-type", "text/plain;charset=UTF-8"], ["depth", "1"]]),
    );
    expect(new TextDecoder().decode(calls[0]!.body)).toBe("<d:propfind/>");
    expect(config).not.toHaveProperty("data");
    expect(config.timeout).toBe(30000);
    expect(r.status).toBe(207);
    expect(r.headers.get("etag")).toBe('"abc"');
    expect(await r.text()).toBe("<multistatus/>");
    expect(commands()).toEqual(["http|fetch", "http|fetch_send", "http|fetch_read_body", "http|fetch_read_body", "http|fetch_read_body"]);
  });

  it("names the account it is asked to, for the native side to authenticate; otherwise names none", async () => {
    httpShell({ status: 204, whole: new Uint8Array(0) });
    const account = { server: "https://cloud.example.fr", username: "Anne" };
    await fetch("https://cloud.example.fr/ocs/v2.php/cloud/user", { headers: { "OCS-APIRequest": "true" }, account });
    await fetch("https://cloud.example.fr/ocs/v2.php/cloud/user");
    const configs = calls.filter((c) => c.cmd === "plugin:http|fetch").map((c) => c.args.clientConfig as Record<string, unknown>);
    expect(configs.map((c) => c.account)).toEqual([account, undefined]);
    expect(configs[0]!.headers).toEqual([["ocs-apirequest", "true"]]);
  });

  it("takes a small answer whole from its head, without reading or cancelling anything", async () => {
    const payload = new Uint8Array(3000).map((_, i) => (i * 13) % 256);
    httpShell({ status: 207, whole: payload });
    const r = await fetch("https://cloud.example.fr/remote.php/dav/files/u/a.txt", { method: "PROPFIND" });
    expect(new Uint8Array(await r.arrayBuffer())).toEqual(payload);
    expect(commands()).toEqual(["http|fetch", "http|fetch_send"]);
    httpShell({ status: 204, whole: new Uint8Array(0) });
    const empty = await fetch("https://cloud.example.fr/remote.php/dav/files/u/b.txt", { method: "PUT", body: "x" });
    expect(empty.body).toBeNull();
    expect(commands()).toEqual(["http|fetch", "http|fetch_send"]);
  });

  it("asks for text answers deflated and hands them over inflated, other answers as they came", async () => {
    const text = `<d:multistatus>${"<d:response>é</d:response>".repeat(2000)}</d:multistatus>`;
    for (const [type, deflate] of [
      ["application/xml; charset=utf-8", true],
      ["text/plain", true],
      ["application/json", true],
      ["application/vnd.api+json", true],
      ["image/jpeg", false],
      ["application/octet-stream", false],
    ] as const) {
      httpShell({ headers: [["Content-Type", type]], chunks: [text.slice(0, 1000), text.slice(1000)] });
      const r = await fetch("https://cloud.example.fr/x");
      expect(await r.text(), type).toBe(text);
      const reads = calls.filter((c) => c.cmd === "plugin:http|fetch_read_body");
      expect(reads.map((c) => c.args.deflate === true), type).toEqual([deflate, deflate, deflate]);
    }
  });

  it("asks for a text answer's next chunk before inflating the one it got, and reports that read's failure", async () => {
    httpShell({ headers: [["Content-Type", "application/xml"]], chunks: ["<d:multistatus>", "</d:multistatus>"] });
    const reader = (await fetch("https://cloud.example.fr/x")).body!.getReader();
    expect(new TextDecoder().decode((await reader.read()).value)).toBe("<d:multistatus>");
    expect(commands().filter((c) => c === "http|fetch_read_body")).toHaveLength(2);
    reader.releaseLock();

    httpShell({ headers: [["Content-Type", "text/plain"]], chunks: ["début"], readError: "La connexion au serveur a échoué (reset)." });
    const r = await fetch("https://cloud.example.fr/");
    await expect(r.text()).rejects.toThrow("La connexion au serveur a échoué (reset).");
  });

  it("carries binary bodies byte for byte and no body at all for a GET", async () => {
    httpShell({});
    const payload = new Uint8Array(70000).map((_, i) => (i * 7) % 256);
    await fetch("https://cloud.example.fr/upload", { method: "PUT", body: payload });
    // Raw beside the arguments, not Base64 inside them.
    const sent = calls[0]!.body;
    expect(sent).toBeInstanceOf(Uint8Array);
    expect(sent).toEqual(payload);
    await fetch("https://cloud.example.fr/x");
    expect(calls.at(-3)!.body).toBeUndefined();
  });

  it("sends a Blob's own bytes, whether the page still holds them or not", async () => {
    httpShell({});
    const payload = new Uint8Array(70000).map((_, i) => (i * 13) % 256);
    const held = blobHolding(payload);
    const cases: [Blob, Uint8Array][] = [
      [held, payload],
      [new Blob([payload]), payload],
      // A piece of a held Blob is a Blob of its own: its bytes, not the whole.
      [held.slice(100, 300), payload.subarray(100, 300)],
    ];
    for (const [body, bytes] of cases) {
      await fetch("https://cloud.example.fr/upload", { method: "PUT", body });
      expect(new Uint8Array(calls.at(-3)!.body as Uint8Array)).toEqual(bytes);
    }
  });

  it("gives answers without a body for 204 and HEAD, and keeps the final URL", async () => {
    httpShell({ status: 204, url: "https://cloud.example.fr/after-redirect" });
    const r = await fetch("https://cloud.example.fr/before");
    expect(r.body).toBeNull();
    expect(r.url).toBe("https://cloud.example.fr/after-redirect");
    expect(r.redirected).toBe(true);
    expect(commands()).toContain("http|fetch_cancel_body");
  });

  it("rejects with a TypeError carrying the native text, as a browser's fetch does", async () => {
    const cases = [
      { fetchError: "Adresse non autorisée : http://x" },
      { sendError: "La connexion au serveur a échoué (Could not resolve host)." },
    ];
    for (const c of cases) {
      httpShell(c);
      const failure = await fetch("https://cloud.example.fr/").catch((e: unknown) => e);
      expect(failure).toBeInstanceOf(TypeError);
      expect((failure as TypeError).message).toBe(c.fetchError ?? c.sendError);
    }
    httpShell({ chunks: ["début"], readError: "La connexion au serveur a échoué (reset)." });
    const r = await fetch("https://cloud.example.fr/");
    await expect(r.text()).rejects.toBeInstanceOf(TypeError);
  });

  it("refuses a GET with a body before calling the shell", async () => {
    httpShell({});
    await expect(fetch("https://cloud.example.fr/", { method: "GET", body: "x" })).rejects.toBeInstanceOf(TypeError);
    expect(calls).toEqual([]);
  });

  it("aborts before, while waiting for the head, and in the body", async () => {
    httpShell({});
    const early = new AbortController();
    early.abort();
    await expect(fetch("https://cloud.example.fr/", { signal: early.signal })).rejects.toMatchObject({ name: "AbortError" });
    expect(calls).toEqual([]);

    let release: () => void = () => undefined;
    httpShell({ hold: new Promise<void>((r) => (release = r)), sendError: "La requête a été annulée." });
    const waiting = new AbortController();
    const pending = fetch("https://cloud.example.fr/", { signal: waiting.signal });
    await new Promise((r) => setTimeout(r, 0));
    waiting.abort();
    release();
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
    expect(commands()).toContain("http|fetch_cancel");

    httpShell({ chunks: ["a", "b", "c"] });
    const reading = new AbortController();
    const r = await fetch("https://cloud.example.fr/", { signal: reading.signal });
    const reader = r.body!.getReader();
    await reader.read();
    await reader.cancel();
    expect(commands()).toContain("http|fetch_cancel_body");
  });
});

describe("store", () => {
  it("opens a file once and answers absent keys as undefined", async () => {
    const values = new Map<string, unknown>([["theme", "dark"]]);
    shell(({ cmd, args }) => {
      if (cmd === "plugin:store|load") return 3;
      if (cmd === "plugin:store|get") return values.has(args.key as string) ? [values.get(args.key as string), true] : [null, false];
      if (cmd === "plugin:store|set") values.set(args.key as string, args.value);
      return null;
    });
    const s = await Store.load("norvel-secrets.json", { autoSave: 200 });
    expect(calls[0]).toEqual({ cmd: "plugin:store|load", args: { path: "norvel-secrets.json", options: { autoSave: 200 } } });
    expect(await s.get("theme")).toBe("dark");
    expect(await s.get("missing")).toBeUndefined();
    await s.set("nothing", null);
    expect(await s.get("nothing")).toBeNull(); // a stored null is not an absent key
    await s.close();
    expect(calls.at(-1)).toEqual({ cmd: "plugin:resources|close", args: { rid: 3 } });
  });
});

describe("updater", () => {
  it("relays the download events of its own request only", async () => {
    shell(({ cmd, args }) => {
      if (cmd === "plugin:updater|check")
        return { rid: 5, currentVersion: "1.6.3", version: "1.7.0", date: null, body: "Notes", rawJson: {} };
      if (cmd === "plugin:updater|download_and_install") {
        const send = (id: unknown, event: string, data: unknown) =>
          window.dispatchEvent(new CustomEvent(PAGE_EVENT, { detail: { event: "updater://download", payload: { id, event, data } } }));
        send(args.onEvent, "Started", { contentLength: 100 });
        send(9999, "Progress", { chunkLength: 1 }); // another download's
        send(args.onEvent, "Progress", { chunkLength: 60 });
        send(args.onEvent, "Progress", { chunkLength: 40 });
        send(args.onEvent, "Finished", null);
      }
      return null;
    });
    const update = await check();
    expect(update?.version).toBe("1.7.0");
    expect(update?.body).toBe("Notes");
    expect(update?.date).toBeUndefined();
    const seen: string[] = [];
    await update!.downloadAndInstall((e) => seen.push(e.event === "Progress" ? `Progress ${e.data.chunkLength}` : e.event));
    expect(seen).toEqual(["Started", "Progress 60", "Progress 40", "Finished"]);
  });

  it("answers null when up to date and passes the native refusal on", async () => {
    shell(() => null);
    expect(await check()).toBeNull();
    shell(() => {
      throw "La signature de la mise à jour est illisible.";
    });
    await expect(check()).rejects.toBe("La signature de la mise à jour est illisible.");
  });
});

describe("the other facilities' calls", () => {
  it("name their commands and arguments as the native side reads them", async () => {
    shell(({ cmd }) => (cmd === "plugin:dialog|save" ? "/home/u/facture.pdf" : cmd === "plugin:path|resolve_directory" ? "/home/u/Téléchargements" : null));
    const cases: [() => Promise<unknown>, Call][] = [
      [() => message("Enregistré.", { kind: "info" }), { cmd: "plugin:dialog|message", args: { message: "Enregistré.", kind: "info" } }],
      [() => save({ defaultPath: "facture.pdf" }), { cmd: "plugin:dialog|save", args: { options: { defaultPath: "facture.pdf" } } }],
      [() => sendNotification("NorvelSuite"), { cmd: "plugin:notification|notify", args: { options: { title: "NorvelSuite", body: undefined, silent: undefined } } }],
      [() => openUrl(new URL("mailto:alice@example.fr")), { cmd: "plugin:opener|open_url", args: { url: "mailto:alice@example.fr" } }],
      [() => downloadDir(), { cmd: "plugin:path|resolve_directory", args: { directory: "download", path: undefined } }],
      [() => join("/a", "b"), { cmd: "plugin:path|join", args: { paths: ["/a", "b"] } }],
      [() => exit(2), { cmd: "plugin:process|exit", args: { code: 2 } }],
      [() => relaunch(), { cmd: "plugin:process|restart", args: {} }],
    ];
    for (const [run, expected] of cases) {
      calls = [];
      await run();
      expect(calls).toEqual([expected]);
    }
    expect(await save()).toBe("/home/u/facture.pdf");
  });
});
