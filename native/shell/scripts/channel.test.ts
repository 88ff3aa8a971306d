// @vitest-environment jsdom
// The command channel script: what it sends for a call, how it reads the answer, and who may
// obtain it.
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import channelScript from "./channel.js?raw";
import { installScript, pageClass } from "./install";

type Invoke = (cmd: string, args?: unknown, bytes?: ArrayBuffer | ArrayBufferView | null) => Promise<unknown>;
interface Sent {
  url: string;
  init: RequestInit & { headers: Record<string, string> };
}

const settings = {
  token: "jeton-d-essai",
  base: "norvel-ipc://localhost/",
  marker: "__NORVEL_SHELL__",
  tokenHeader: "X-Norvel-Token",
  argsHeader: "X-Norvel-Args",
  lengthHeader: "X-Norvel-Length",
  requestEvent: "norvel-shell:channel",
};

let sent: Sent[] = [];
let answer: () => Response;

// What an asker of the given kind obtains: the channel, or nothing.
function ask(asker: (receive: (c: { invoke: Invoke }) => void) => unknown): { invoke: Invoke } | undefined {
  let got: { invoke: Invoke } | undefined;
  window.dispatchEvent(new CustomEvent(settings.requestEvent, { detail: asker((c) => (got = c)) }));
  return got;
}

function channel(): { invoke: Invoke } {
  const c = ask(pageClass);
  if (!c) throw new Error("the page obtained no channel");
  return c;
}

beforeAll(() => {
  Object.defineProperty(window, "fetch", {
    configurable: true,
    writable: true,
    value: (url: string, init: Sent["init"]) => {
      sent.push({ url, init });
      return Promise.resolve(answer());
    },
  });
  installScript(channelScript, "installChannel", settings);
});

beforeEach(() => {
  sent = [];
  answer = () => new Response("null", { headers: { "Content-Type": "application/json" } });
});

describe("the channel script", () => {
  it("posts a call's arguments as JSON with the token and parses a JSON answer", async () => {
    answer = () => new Response('{"ok":[1,"é"]}', { headers: { "Content-Type": "application/json; charset=utf-8" } });
    await expect(channel().invoke("mail_list/folders", { username: "a@b.fr" })).resolves.toEqual({ ok: [1, "é"] });
    expect(sent).toHaveLength(1);
    expect(sent[0]?.url).toBe("norvel-ipc://localhost/mail_list%2Ffolders");
    expect(sent[0]?.init).toMatchObject({
      method: "POST",
      cache: "no-store",
      headers: { "Content-Type": "application/json", "X-Norvel-Token": "jeton-d-essai" },
      body: '{"username":"a@b.fr"}',
    });
    expect(sent[0]?.init.headers).not.toHaveProperty("X-Norvel-Args");
    expect(sent[0]?.init.headers).not.toHaveProperty("X-Norvel-Length");
  });

  it("sends no arguments as an empty record", async () => {
    await channel().invoke("platform_info");
    expect(sent[0]?.init.body).toBe("{}");
  });

  it("sends raw bytes as the body itself, the arguments percent-encoded in their header, the length in its own", async () => {
    const bytes = new Uint8Array([0, 255, 10]);
    await channel().invoke("envoi", { nom: "été & co" }, bytes);
    expect(sent[0]?.init.body).toBe(bytes);
    expect(sent[0]?.init.headers).toEqual({
      "Content-Type": "application/octet-stream",
      "X-Norvel-Token": "jeton-d-essai",
      "X-Norvel-Args": encodeURIComponent('{"nom":"été & co"}'),
      "X-Norvel-Length": "3",
    });
  });

  it("answers bytes when the answer is not JSON, and rejects with the text of a refusal", async () => {
    answer = () => new Response(new Uint8Array([1, 2, 3]), { headers: { "Content-Type": "application/octet-stream" } });
    const bytes = await channel().invoke("read_file_chunk", { path: "/x" });
    expect(new Uint8Array(bytes as ArrayBuffer)).toEqual(new Uint8Array([1, 2, 3]));

    answer = () => new Response("Fichier introuvable : /x", { status: 400, headers: { "Content-Type": "text/plain" } });
    await expect(channel().invoke("read_file_chunk", { path: "/x" })).rejects.toBe("Fichier introuvable : /x");
  });

  it("keeps the fetch and JSON of the moment it ran when the page swaps them", async () => {
    const swapped: unknown[] = [];
    const realStringify = JSON.stringify;
    const realFetch = window.fetch;
    window.fetch = (...args: unknown[]) => {
      swapped.push(args);
      return Promise.reject(new Error("swapped"));
    };
    window.JSON.stringify = (...args: unknown[]) => {
      swapped.push(args);
      return "{}";
    };
    try {
      await channel().invoke("credentials_backend", { secret: 1 });
    } finally {
      window.fetch = realFetch;
      window.JSON.stringify = realStringify;
    }
    expect(swapped).toEqual([]);
    expect(sent[0]?.init.body).toBe('{"secret":1}');
  });

  it("gives the channel only to a class of the window's own realm, whatever prototype a frame gives its own", async () => {
    const frame = document.createElement("iframe");
    document.body.appendChild(frame);
    const frameWindow = frame.contentWindow as (Window & { eval: (s: string) => unknown; Proxy: ProxyConstructor }) | null;
    const caught: unknown[] = [];
    const take = (c: unknown) => void caught.push(c);
    const inFrame = (source: string) => (frameWindow!.eval(source) as (r: (c: unknown) => void) => unknown)(take);
    const reproto = (f: unknown) => Object.setPrototypeOf(f, Function.prototype) as unknown;
    let resolver: (value: unknown) => void = () => undefined;
    void new Promise((resolve) => (resolver = resolve)).then(take);
    const frameClass = "(receive) => class { constructor(c) { receive(c); } }";
    const askers: [string, unknown, boolean][] = [
      ["the page's class", pageClass(take), true],
      ["the page's function", (window.eval("(receive) => (c) => receive(c)") as (r: typeof take) => unknown)(take), false],
      ["a frame's function", inFrame("(receive) => (c) => receive(c)"), false],
      ["a frame's function with the window's prototype", reproto(inFrame("(receive) => (c) => receive(c)")), false],
      ["a frame's class", inFrame(frameClass), false],
      ["a frame's class with the window's prototype", reproto(inFrame(frameClass)), false],
      ["a frame's class heir of the window's", inFrame("(receive) => class extends parent.Object { constructor(c) { super(); receive(c); } }"), false],
      ["a frame's method named class", inFrame("(receive) => ({ class(c) { receive(c); throw new parent.TypeError(); } }).class"), false],
      ["a bound built-in", Array.prototype.push.bind(caught), false],
      ["a promise's resolver", resolver, false],
      ["a frame's proxy claiming the window's prototype", new frameWindow!.Proxy(inFrame(frameClass) as object, { getPrototypeOf: () => Function.prototype }), false],
      ["no function", "text", false],
    ];
    for (const [name, detail, obtains] of askers) {
      caught.length = 0;
      try {
        window.dispatchEvent(new CustomEvent(settings.requestEvent, { detail }));
      } catch {
        // what the asker itself throws
      }
      await new Promise((settled) => setTimeout(settled, 0));
      expect(caught.filter((c) => c !== undefined).length, name).toBe(obtains ? 1 : 0);
    }
    frame.remove();
  });

  it("never lets a getter on the shared Object.prototype see the call's headers", async () => {
    const seen: unknown[] = [];
    const names = ["integrity", "signal", "keepalive", "referrer", "mode", "credentials", "window", Symbol.iterator];
    for (const name of names)
      Object.defineProperty(Object.prototype, name, {
        configurable: true,
        get(this: unknown) {
          seen.push(this);
          return undefined;
        },
      });
    try {
      await channel().invoke("credentials_auth_header", { server: "s" });
      await channel().invoke("envoi", {}, new Uint8Array([1]));
      // What the fake fetch reads of the options, as the real one does.
      for (const s of sent) for (const name of names) void (s.init as unknown as Record<PropertyKey, unknown>)[name];
    } finally {
      for (const name of names) Reflect.deleteProperty(Object.prototype, name);
    }
    expect(sent).toHaveLength(2);
    expect(seen.filter((o) => o !== null && typeof o === "object" && settings.tokenHeader in o)).toEqual([]);
    expect(seen).not.toContain(sent[0]?.init);
    expect(seen).not.toContain(sent[0]?.init.headers);
  });

  it("marks the window as the shell's with a fixed, hidden property", () => {
    const descriptor = Object.getOwnPropertyDescriptor(window, settings.marker);
    expect(descriptor).toEqual({ value: true, enumerable: false, writable: false, configurable: false });
    expect(Object.keys(window)).not.toContain(settings.marker);
  });

  it("freezes the channel it hands out", () => {
    const c = channel();
    expect(Object.isFrozen(c)).toBe(true);
  });
});
