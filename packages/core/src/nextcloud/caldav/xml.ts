// A small XML reader for what DAV servers answer: one pass, no recursion, never throws.
// Servers choose their own namespace prefixes, so only local names are kept; namespaces are not resolved.

export interface XmlElement {
  /** Local name without prefix, lower case. */
  readonly name: string;
  /** Lower-case local attribute name to decoded value. */
  readonly attributes: Readonly<Record<string, string>>;
  readonly children: readonly XmlElement[];
  /** The element's own text, entities decoded. */
  readonly text: string;
  /** Text pieces and elements in document order. */
  readonly nodes: readonly (string | XmlElement)[];
}

export interface XmlReadOptions {
  /** Also decode "&nbsp;" (the address-book reader does). */
  readonly nbsp?: boolean;
}

interface OpenElement {
  name: string;
  attributes: Record<string, string>;
  children: XmlElement[];
  text: string;
  nodes: (string | XmlElement)[];
}

const DOCUMENT_NAME = "#document";

const NAMED_ENTITIES: Readonly<Record<string, string>> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };
const ENTITY = /&(#[0-9]{1,8}|#[xX][0-9a-fA-F]{1,7}|[A-Za-z]{2,6});/g;

/** One pass, so "&amp;lt;" stays "&lt;"; an unknown or invalid reference stays as written. */
export function decodeEntities(text: string, options?: XmlReadOptions): string {
  if (!text.includes("&")) return text;
  return text.replace(ENTITY, (whole, body: string) => {
    if (body.charCodeAt(0) === 0x23) {
      const hex = body[1] === "x" || body[1] === "X";
      const code = Number.parseInt(body.slice(hex ? 2 : 1), hex ? 16 : 10);
      const valid = code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
      return valid ? String.fromCodePoint(code) : whole;
    }
    const name = body.toLowerCase();
    if (name === "nbsp" && options?.nbsp) return "\u00A0";
    return Object.prototype.hasOwnProperty.call(NAMED_ENTITIES, name) ? NAMED_ENTITIES[name]! : whole;
  });
}

function localName(qualified: string): string {
  const colon = qualified.indexOf(":");
  return (colon >= 0 ? qualified.slice(colon + 1) : qualified).toLowerCase();
}

function isSpace(code: number): boolean {
  return code === 0x20 || code === 0x09 || code === 0x0a || code === 0x0d;
}

/** The position of the ">" ending a tag that starts at `from`, quotes respected; -1 when unterminated. */
function tagEnd(xml: string, from: number): number {
  let quote = 0;
  for (let i = from; i < xml.length; i += 1) {
    const code = xml.charCodeAt(i);
    if (quote !== 0) {
      if (code === quote) quote = 0;
    } else if (code === 0x22 || code === 0x27) {
      quote = code;
    } else if (code === 0x3e) {
      return i;
    }
  }
  return -1;
}

function readAttributes(inner: string, options: XmlReadOptions | undefined): Record<string, string> {
  const attributes = Object.create(null) as Record<string, string>;
  const pattern = /([^\s=/"']+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g;
  for (let match = pattern.exec(inner); match; match = pattern.exec(inner)) {
    const key = localName(match[1]!);
    if (!(key in attributes)) attributes[key] = decodeEntities(match[2] ?? match[3] ?? "", options);
  }
  return attributes;
}

/**
 * Reads a whole text into a document node that holds every top-level element and text.
 * A closing tag closes the innermost open element of its name and what was opened inside it;
 * one that matches nothing is ignored. An unterminated tag, comment or section ends the reading.
 */
export function readXmlDocument(xml: string, options?: XmlReadOptions): XmlElement {
  const document: OpenElement = { name: DOCUMENT_NAME, attributes: Object.create(null), children: [], text: "", nodes: [] };
  const stack: OpenElement[] = [document];
  const appendText = (piece: string) => {
    if (piece === "") return;
    const top = stack[stack.length - 1]!;
    top.text += piece;
    const last = top.nodes.length - 1;
    if (last >= 0 && typeof top.nodes[last] === "string") top.nodes[last] = (top.nodes[last] as string) + piece;
    else top.nodes.push(piece);
  };

  let at = 0;
  while (at < xml.length) {
    const lt = xml.indexOf("<", at);
    if (lt < 0) {
      appendText(decodeEntities(xml.slice(at), options));
      break;
    }
    if (lt > at) appendText(decodeEntities(xml.slice(at, lt), options));
    if (xml.startsWith("<!--", lt)) {
      const end = xml.indexOf("-->", lt + 4);
      if (end < 0) break;
      at = end + 3;
      continue;
    }
    if (xml.startsWith("<![CDATA[", lt)) {
      const end = xml.indexOf("]]>", lt + 9);
      if (end < 0) break;
      appendText(xml.slice(lt + 9, end));
      at = end + 3;
      continue;
    }
    if (xml.startsWith("<?", lt) || xml.startsWith("<!", lt)) {
      const end = xml.indexOf(">", lt + 2);
      if (end < 0) break;
      at = end + 1;
      continue;
    }
    const end = tagEnd(xml, lt + 1);
    if (end < 0) break;
    at = end + 1;
    if (xml.charCodeAt(lt + 1) === 0x2f) {
      const name = localName(xml.slice(lt + 2, end).trim());
      for (let depth = stack.length - 1; depth > 0; depth -= 1) {
        if (stack[depth]!.name !== name) continue;
        stack.length = depth;
        break;
      }
      continue;
    }
    let nameEnd = lt + 1;
    while (nameEnd < end && !isSpace(xml.charCodeAt(nameEnd)) && xml.charCodeAt(nameEnd) !== 0x2f) nameEnd += 1;
    const qualified = xml.slice(lt + 1, nameEnd);
    if (qualified === "") continue;
    const selfClosing = xml.charCodeAt(end - 1) === 0x2f && end - 1 >= nameEnd;
    const element: OpenElement = {
      name: localName(qualified),
      attributes: readAttributes(xml.slice(nameEnd, selfClosing ? end - 1 : end), options),
      children: [],
      text: "",
      nodes: [],
    };
    const parent = stack[stack.length - 1]!;
    parent.children.push(element);
    parent.nodes.push(element);
    if (!selfClosing) stack.push(element);
  }
  return document;
}

/** The root element: the first top-level element; text outside every element and later roots are dropped. */
export function parseXml(xml: string): XmlElement | null {
  return readXmlDocument(xml).children[0] ?? null;
}

export function childrenNamed(element: XmlElement | null | undefined, name: string): XmlElement[] {
  if (!element) return [];
  return element.children.filter((child) => child.name === name);
}

export function firstChild(element: XmlElement | null | undefined, name: string): XmlElement | undefined {
  return element?.children.find((child) => child.name === name);
}

/** Every element of that name at any depth, the element itself included, in document order. */
export function descendants(element: XmlElement | null | undefined, name: string): XmlElement[] {
  const found: XmlElement[] = [];
  if (!element) return found;
  const pending: XmlElement[] = [element];
  while (pending.length > 0) {
    const next = pending.pop()!;
    if (next.name === name) found.push(next);
    for (let i = next.children.length - 1; i >= 0; i -= 1) pending.push(next.children[i]!);
  }
  return found;
}

/** All text of an element and its descendants, in document order. */
export function textOf(element: XmlElement | null | undefined): string {
  if (!element) return "";
  let text = "";
  const pending: (string | XmlElement)[] = [element];
  while (pending.length > 0) {
    const next = pending.pop()!;
    if (typeof next === "string") {
      text += next;
      continue;
    }
    for (let i = next.nodes.length - 1; i >= 0; i -= 1) pending.push(next.nodes[i]!);
  }
  return text;
}

export { escapeXml } from "../../lib/xml-escape";
