// The page's command channel, run by the shell in the top frame before any page script.
// Everything it calls later is captured here, out of reach of a later swap by the page or by a
// same-origin frame, and nothing it decides rests on what such a frame can change: prototypes,
// built-ins, or objects whose prototype chain leads to shared ones.
//
// Who gets the channel: a class of the top frame's own realm, written in its scripts, which
// obtains it by being constructed with it. Calling a class without `new` throws a TypeError that
// the engine makes in the class's own realm before any of its code runs; no prototype a frame sets
// on its class alters which realm that is. Built-ins, bound functions and proxies print as
// "[native code]", not as a class.
//
// The token goes only into objects without a prototype: fetch reads the options a call leaves
// unset, and a getter planted on the shared Object.prototype would otherwise see the headers.
/* exported installChannel */
function installChannel({ token, base, marker, tokenHeader, argsHeader, lengthHeader, requestEvent }) {
  const f = window.fetch.bind(window);
  const str = JSON.stringify;
  const enc = encodeURIComponent;
  const apply = Reflect.apply;
  const construct = Reflect.construct;
  const proto = Reflect.getPrototypeOf;
  const sourceOf = Function.prototype.toString;
  const slice = String.prototype.slice;
  const asText = String;
  const detailOf = Reflect.getOwnPropertyDescriptor(CustomEvent.prototype, "detail").get;
  const ownTypeError = TypeError.prototype;
  Object.defineProperty(window, marker, { value: true, enumerable: false, writable: false, configurable: false });

  // Raw bytes (an ArrayBuffer or a view) go as the body itself, the arguments and the length in
  // headers.
  async function invoke(cmd, args, bytes) {
    const raw = bytes !== undefined && bytes !== null;
    const record = args === undefined ? "{}" : str(args);
    const headers = { __proto__: null, "Content-Type": raw ? "application/octet-stream" : "application/json", [tokenHeader]: token };
    if (raw) {
      headers[argsHeader] = enc(record);
      headers[lengthHeader] = asText(bytes.byteLength);
    }
    const init = { __proto__: null, method: "POST", cache: "no-store", headers, body: raw ? bytes : record };
    const r = await f(base + enc(asText(cmd)), init);
    const type = r.headers.get("Content-Type") || "";
    if (!r.ok) throw await r.text();
    if (type.startsWith("application/json")) return JSON.parse(await r.text());
    return await r.arrayBuffer();
  }

  function ownClass(d) {
    if (typeof d !== "function") return false;
    try {
      const source = apply(sourceOf, d, []);
      const after = apply(slice, source, [5, 6]);
      if (apply(slice, source, [0, 5]) !== "class" || !(after === " " || after === "{" || after === "\n" || after === "\t")) return false;
    } catch {
      return false;
    }
    try {
      d();
    } catch (thrown) {
      return typeof thrown === "object" && thrown !== null && proto(thrown) === ownTypeError;
    }
    return false;
  }

  const channel = Object.freeze({ invoke });
  window.addEventListener(requestEvent, (e) => {
    let d;
    try {
      d = apply(detailOf, e, []);
    } catch {
      return;
    }
    if (ownClass(d)) construct(d, [channel]);
  });
}
