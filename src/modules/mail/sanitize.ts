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

function onePass(doc: Document, remote: boolean): string {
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

// The body is parsed once; the second pass reads the first one's output.
function sanitizeDocument(doc: Document, html: string, remote: boolean): string {
  const first = onePass(doc, remote);
  const second = onePass(parse(first), remote);
  if (first === second) return first;
  // Markup that rewrites itself when parsed again (mutation injections): its text alone is safe.
  return `<pre>${escapeText(parse(html).body.textContent ?? "")}</pre>`;
}

export function sanitizeEmailHtml(html: string, options: SanitizeOptions = {}): string {
  return sanitizeDocument(parse(html), html, options.imagesDistantes === true);
}

function countImages(doc: Document): ImagesDistantes {
  let affichables = 0;
  let nonChiffrees = 0;
  for (const img of Array.from(doc.querySelectorAll("img[src]"))) {
    const src = (img.getAttribute("src") ?? "").trim().toLowerCase();
    if (src.startsWith("https://")) affichables += 1;
    else if (src.startsWith("http://")) nonChiffrees += 1;
  }
  return { affichables, nonChiffrees };
}

export function compterImagesDistantes(html: string): ImagesDistantes {
  try {
    return countImages(parse(html));
  } catch {
    return { affichables: 0, nonChiffrees: 0 };
  }
}

export interface CorpsAssaini {
  readonly html: string;
  readonly images: ImagesDistantes;
}

/** `sanitizeEmailHtml` and `compterImagesDistantes` of one body, which is parsed only once. */
export function assainirCorps(html: string, options: SanitizeOptions = {}): CorpsAssaini {
  const doc = parse(html);
  // Counted before the pass, which takes the addresses it does not admit away.
  const images = countImages(doc);
  return { html: sanitizeDocument(doc, html, options.imagesDistantes === true), images };
}

/**
 * Beyond this much markup (inline pictures' data addresses aside, which cost the parser little)
 * parsing and drawing the body would hold the window for seconds: it is shown as text instead.
 */
export const BALISAGE_MAX = 2 * 1024 * 1024;
/**
 * What costs is the number of elements and their nesting, not the bytes: 31,000 small elements
 * (248 KB) held the window ten seconds. Beyond these, the body is shown as text as well.
 */
export const ELEMENTS_MAX = 3_000;
export const PROFONDEUR_MAX = 200;

// Only a picture's own address is discounted: the same text elsewhere is markup like any other.
const DONNEES_IMAGE = /\bsrc\s*=\s*["']?(data:image\/[^"'\s>]*)/gi;
// Elements that hold nothing, or that the parser closes itself at the next one: no nesting.
const SANS_IMBRICATION: ReadonlySet<string> = new Set([
  "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr",
  "p", "li", "td", "th", "tr", "dt", "dd", "option",
]);
const DEBUT_DE_BALISE = /<(\/?)([a-zA-Z][a-zA-Z0-9]*)/g;

export function balisageTropLourd(html: string): boolean {
  if (html.length > BALISAGE_MAX) {
    let donnees = 0;
    for (const m of html.matchAll(DONNEES_IMAGE)) donnees += m[1]!.length;
    if (html.length - donnees > BALISAGE_MAX) return true;
  }
  // One forward scan of the tags, never a parse: the count of elements and a nesting estimate.
  let elements = 0;
  let profondeur = 0;
  for (const m of html.matchAll(DEBUT_DE_BALISE)) {
    const nom = m[2]!.toLowerCase();
    if (m[1] === "/") {
      if (!SANS_IMBRICATION.has(nom) && profondeur > 0) profondeur -= 1;
      continue;
    }
    elements += 1;
    if (!SANS_IMBRICATION.has(nom)) profondeur += 1;
    if (elements > ELEMENTS_MAX || profondeur > PROFONDEUR_MAX) return true;
  }
  return false;
}

const ENTITES: Readonly<Record<string, string>> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: "\u00a0" };

function entite(match: string, nom: string): string {
  if (nom.startsWith("#")) {
    const code = nom[1] === "x" || nom[1] === "X" ? Number.parseInt(nom.slice(2), 16) : Number.parseInt(nom.slice(1), 10);
    return Number.isInteger(code) && code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff)
      ? String.fromCodePoint(code)
      : match;
  }
  return ENTITES[nom.toLowerCase()] ?? match;
}

// Elements whose content is code or metadata, not message.
const SANS_TEXTE: ReadonlySet<string> = new Set(["script", "style", "head", "title"]);
// Tags after which the text goes on on a line of its own.
const FINS_DE_LIGNE: ReadonlySet<string> = new Set(["br", "/p", "/div", "/tr", "/li", "/h1", "/h2", "/h3", "/h4", "/h5", "/h6", "/blockquote", "/table"]);
// Table cells end with a space, so a row reads as one line of words.
const FINS_DE_CELLULE: ReadonlySet<string> = new Set(["/td", "/th"]);
const NOM_DE_BALISE = /\/?([a-zA-Z][a-zA-Z0-9]*)/y;

/**
 * The text of a body too heavy to parse, read in one forward scan (no pattern that could go back
 * over the body, whatever it holds): code and comments dropped, a line break after each block,
 * tags removed, entities decoded. It is drawn as text, so whatever markup is left cannot run.
 */
export function texteDuBalisage(html: string): string {
  const morceaux: string[] = [];
  let i = 0;
  while (i < html.length) {
    const debut = html.indexOf("<", i);
    if (debut < 0) {
      morceaux.push(html.slice(i));
      break;
    }
    morceaux.push(html.slice(i, debut));
    if (html.startsWith("<!--", debut)) {
      const fin = html.indexOf("-->", debut + 4);
      if (fin < 0) break;
      i = fin + 3;
      continue;
    }
    const fin = html.indexOf(">", debut + 1);
    if (fin < 0) break; // a tag cut short: the rest is markup
    NOM_DE_BALISE.lastIndex = debut + 1;
    const nom = NOM_DE_BALISE.exec(html);
    const balise = nom ? (nom[0].startsWith("/") ? "/" : "") + nom[1]!.toLowerCase() : "";
    i = fin + 1;
    if (SANS_TEXTE.has(balise)) {
      const fermeture = new RegExp(`</${balise}\\b`, "gi");
      fermeture.lastIndex = i;
      const ferme = fermeture.exec(html);
      if (!ferme) break;
      const apres = html.indexOf(">", ferme.index);
      i = apres < 0 ? html.length : apres + 1;
    } else if (FINS_DE_LIGNE.has(balise)) {
      morceaux.push("\n");
    } else if (FINS_DE_CELLULE.has(balise)) {
      morceaux.push(" ");
    }
  }
  const lignes: string[] = [];
  for (const ligne of morceaux.join("").replace(/&(#\d{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,8});/g, entite).split("\n")) {
    const propre = ligne.trim().replace(/ {2,}/g, " ");
    // One empty line at most between paragraphs.
    if (propre !== "" || (lignes.length > 0 && lignes[lignes.length - 1] !== "")) lignes.push(propre);
  }
  while (lignes.length > 0 && lignes[lignes.length - 1] === "") lignes.pop();
  return lignes.join("\n");
}
