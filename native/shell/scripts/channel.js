// The page's command channel, run by the shell in the top frame before any page script.
// It captures fetch and JSON.stringify first, so neither the page nor a same-origin frame can
// swap them to read the token; the channel goes only to a function of the top frame's own
// realm written in its scripts, so a same-origin frame asking with one of its own gets nothing,
// nor with what it can take or make from the top frame's realm without running code there: a
// built-in (a promise's resolver, a bound function) or a proxy claiming that realm's prototype.
// Everything the check calls is captured here, out of reach of a later swap.
/* exported installChannel */
function installChannel({ token, base, marker, tokenHeader, argsHeader, lengthHeader, requestEvent }) {
  const f = window.fetch.bind(window);
  const str = JSON.stringify;
  const enc = encodeURIComponent;
  const fp = Function.prototype;
  const proto = Object.getPrototypeOf;
  const apply = Reflect.apply;
  const sourceOf = fp.toString;
  const includes = String.prototype.includes;
  Object.defineProperty(window, marker, { value: true, enumerable: false, writable: false, configurable: false });

  // Raw bytes (an ArrayBuffer or a view) go as the body itself, the arguments and the length in
  // headers.
  async function invoke(cmd, args, bytes) {
    const raw = bytes !== undefined && bytes !== null;
    const record = args === undefined ? "{}" : str(args);
    const headers = { "Content-Type": raw ? "application/octet-stream" : "application/json", [tokenHeader]: token };
    if (raw) {
      headers[argsHeader] = enc(record);
      headers[lengthHeader] = String(bytes.byteLength);
    }
    const r = await f(base + enc(String(cmd)), { method: "POST", cache: "no-store", headers, body: raw ? bytes : record });
    const type = r.headers.get("Content-Type") || "";
    if (!r.ok) throw await r.text();
    if (type.startsWith("application/json")) return JSON.parse(await r.text());
    return await r.arrayBuffer();
  }

  // Built-ins, bound functions and proxies all print as "[native code]"; a script's function
  // prints its own source.
  function written(d) {
    try {
      return !apply(includes, apply(sourceOf, d, []), ["[native code]"]);
    } catch {
      return false;
    }
  }

  const channel = Object.freeze({ invoke });
  window.addEventListener(requestEvent, (e) => {
    const d = e.detail;
    if (typeof d === "function" && proto(d) === fp && written(d)) d(channel);
  });
}
