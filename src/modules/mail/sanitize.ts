// The second barrier behind the content security policy: every HTML body goes through here
// before it enters the page. An allow-list, never a deny-list: what is not named is dropped.

export interface ImagesDistantes {
  /** https images, loaded only when the user asks. */
  readonly affichables: number;
  /** http images: never loaded, their address would travel in the clear. */
  readonly nonChiffrees: number;
}

export interface SanitizeOptions {
  /** Admit remote https images (the user asked for them). */
  readonly imagesDistantes?: boolean;
}

const HTML_NS = "http://www.w3.org/1999/xhtml";

const ALLOWED_TAGS: ReadonlySet<string> = new Set([
  "P", "BR", "DIV", "SPAN", "STRONG", "B", "EM", "I", "U", "S", "A", "UL", "OL", "LI", "BLOCKQUOTE", "PRE",
  "CODE", "H1", "H2", "H3", "H4", "H5", "H6", "TABLE", "THEAD", "TBODY", "TR", "TD", "TH", "HR", "IMG", "FONT",
  "SMALL", "SUB", "SUP",
]);

const ALLOWED_ATTRIBUTES: ReadonlySet<string> = new Set(["href", "title", "alt", "src", "colspan", "rowspan"]);

/** Removed with what they hold: their text is code, not message. */
const DROPPED_WITH_CONTENT: ReadonlySet<string> = new Set(["SCRIPT", "STYLE", "IFRAME"]);

const LINK_SCHEMES = ["https://", "http://", "mailto:", "tel:"];

function parse(html: string): Document {
  // An inert document: nothing in it runs or loads, whatever it holds.
  return new DOMParser().parseFromString(html, "text/html");
}

function admittedSource(value: string, remote: boolean): boolean {
  const v = value.trim().toLowerCase();
  return v.startsWith("data:image/") || (remote && v.startsWith("https://"));
}

function admittedLink(value: string): boolean {
  const v = value.trim().toLowerCase();
  return LINK_SCHEMES.some((scheme) => v.startsWith(scheme));
}

function onePass(html: string, remote: boolean): string {
  const doc = parse(html);
  const marked: Element[] = [];
  // A static list in document order: the descendants of a marked element are still walked.
  for (const element of Array.from(doc.body.querySelectorAll("*"))) {
    // SVG and MathML elements share tag names with HTML ones (a, style, font): only HTML counts.
    if (element.namespaceURI !== HTML_NS || !ALLOWED_TAGS.has(element.tagName.toUpperCase())) {
      marked.push(element);
      continue;
    }
    for (const attribute of Array.from(element.attributes)) {
      const name = attribute.name.toLowerCase();
      const drop =
        name.startsWith("on") ||
        !ALLOWED_ATTRIBUTES.has(name) ||
        (name === "href" && !admittedLink(attribute.value)) ||
        (name === "src" && !admittedSource(attribute.value, remote));
      if (drop) element.removeAttribute(attribute.name);
    }
    if (element.tagName.toUpperCase() === "A") {
      element.setAttribute("target", "_blank");
      element.setAttribute("rel", "noopener noreferrer");
    }
  }
  for (const element of marked) {
    if (DROPPED_WITH_CONTENT.has(element.tagName.toUpperCase())) element.remove();
    else element.replaceWith(...Array.from(element.childNodes));
  }
  return doc.body.innerHTML;
}

function escapeText(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

export function sanitizeEmailHtml(html: string, options: SanitizeOptions = {}): string {
  const remote = options.imagesDistantes === true;
  const first = onePass(html, remote);
  const second = onePass(first, remote);
  if (first === second) return first;
  // Markup that rewrites itself when parsed again (mutation injections): its text alone is safe.
  return `<pre>${escapeText(parse(html).body.textContent ?? "")}</pre>`;
}

export function compterImagesDistantes(html: string): ImagesDistantes {
  let affichables = 0;
  let nonChiffrees = 0;
  try {
    for (const img of Array.from(parse(html).querySelectorAll("img[src]"))) {
      const src = (img.getAttribute("src") ?? "").trim().toLowerCase();
      if (src.startsWith("https://")) affichables += 1;
      else if (src.startsWith("http://")) nonChiffrees += 1;
    }
  } catch {
    return { affichables: 0, nonChiffrees: 0 };
  }
  return { affichables, nonChiffrees };
}
