// @ts-check
// A small XML reader for the request bodies the test cloud server receives (PROPFIND, PROPPATCH,
// REPORT, SEARCH): elements with resolved namespaces, their text, nothing else. Bounded in depth.

/**
 * @typedef {{ ns: string, local: string, children: XmlElement[], text: string }} XmlElement
 */

const MAX_DEPTH = 64;

/** @param {string} text */
function decodeEntities(text) {
  if (!text.includes("&")) return text;
  return text.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|lt|gt|quot|apos|amp);/g, (_all, name) => {
    if (name.startsWith("#x")) return String.fromCodePoint(Number.parseInt(name.slice(2), 16));
    if (name.startsWith("#")) return String.fromCodePoint(Number.parseInt(name.slice(1), 10));
    return { lt: "<", gt: ">", quot: '"', apos: "'", amp: "&" }[/** @type {"lt"} */ (name)];
  });
}

const ATTRIBUTE = /([^\s=/>]+)\s*=\s*("([^"]*)"|'([^']*)')/g;

/**
 * @param {string} xml
 * @returns {XmlElement} the root element
 * @throws {Error} on a document that is not well-formed enough to read
 */
export function parseXml(xml) {
  /** @type {{ element: XmlElement, qname: string, scope: Map<string, string> }[]} */
  const stack = [];
  /** @type {XmlElement | undefined} */
  let root;
  let at = 0;
  const appendText = (/** @type {string} */ raw) => {
    const top = stack[stack.length - 1];
    if (top) top.element.text += raw;
  };
  while (at < xml.length) {
    const lt = xml.indexOf("<", at);
    if (lt < 0) {
      appendText(decodeEntities(xml.slice(at)));
      break;
    }
    if (lt > at) appendText(decodeEntities(xml.slice(at, lt)));
    if (xml.startsWith("<?", lt)) {
      at = closeOf(xml, lt, "?>");
    } else if (xml.startsWith("<!--", lt)) {
      at = closeOf(xml, lt, "-->");
    } else if (xml.startsWith("<![CDATA[", lt)) {
      const end = closeOf(xml, lt, "]]>");
      appendText(xml.slice(lt + 9, end - 3));
      at = end;
    } else if (xml.startsWith("<!", lt)) {
      throw new Error("declarations are not accepted");
    } else if (xml[lt + 1] === "/") {
      const end = closeOf(xml, lt, ">");
      const qname = xml.slice(lt + 2, end - 1).trim();
      const top = stack.pop();
      if (!top || top.qname !== qname) throw new Error(`unexpected closing tag ${qname}`);
      at = end;
    } else {
      const end = closeOf(xml, lt, ">");
      const inner = xml.slice(lt + 1, end - 1);
      const selfClosing = inner.endsWith("/");
      const body = selfClosing ? inner.slice(0, -1) : inner;
      const nameEnd = body.search(/[\s]|$/);
      const qname = body.slice(0, nameEnd);
      if (qname === "") throw new Error("element without a name");
      const parentScope = stack[stack.length - 1]?.scope ?? new Map([["xml", "http://www.w3.org/XML/1998/namespace"]]);
      const scope = new Map(parentScope);
      for (const match of body.slice(nameEnd).matchAll(ATTRIBUTE)) {
        const [, name, , double, single] = match;
        const value = decodeEntities(double ?? single ?? "");
        if (name === "xmlns") scope.set("", value);
        else if (name?.startsWith("xmlns:")) scope.set(name.slice(6), value);
      }
      const colon = qname.indexOf(":");
      const prefix = colon < 0 ? "" : qname.slice(0, colon);
      const ns = scope.get(prefix);
      if (ns === undefined && prefix !== "") throw new Error(`undeclared prefix ${prefix}`);
      /** @type {XmlElement} */
      const element = { ns: ns ?? "", local: qname.slice(colon + 1), children: [], text: "" };
      const parent = stack[stack.length - 1];
      if (parent) parent.element.children.push(element);
      else if (root) throw new Error("several root elements");
      else root = element;
      if (!selfClosing) {
        if (stack.length >= MAX_DEPTH) throw new Error("nested too deep");
        stack.push({ element, qname, scope });
      }
      at = end;
    }
  }
  if (stack.length > 0) throw new Error("unclosed element");
  if (!root) throw new Error("no root element");
  return root;
}

/** @param {string} xml @param {number} from @param {string} terminator */
function closeOf(xml, from, terminator) {
  const at = xml.indexOf(terminator, from + 1);
  if (at < 0) throw new Error("unterminated markup");
  return at + terminator.length;
}

/** @param {XmlElement | undefined} element @param {string} local @returns {XmlElement | undefined} */
export function child(element, local) {
  return element?.children.find((c) => c.local === local);
}

/** @param {XmlElement | undefined} element @param {string} local @returns {XmlElement[]} */
export function childrenNamed(element, local) {
  return element?.children.filter((c) => c.local === local) ?? [];
}

/** @param {string} text */
export function escapeXml(text) {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}
