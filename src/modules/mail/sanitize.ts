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
 * parsing the body would hold the window for seconds: it is shown as text instead.
 */
export const BALISAGE_MAX = 2 * 1024 * 1024;
/**
 * What costs is the number of elements and their nesting, not the bytes: 31,000 small elements
 * (248 KB) held the window ten seconds. Beyond these, the body is shown as text as well.
 */
export const ELEMENTS_MAX = 3_000;
export const PROFONDEUR_MAX = 200;
/**
 * And the text it lays out at once: 1.9 MB of text in 3 elements held the window 2 s, in 2,900
 * paragraphs half a second. The text drawn instead comes a piece a frame.
 */
export const TEXTE_MAX = 200_000;

// Elements that hold nothing, or that the parser closes itself at the next one: no nesting.
const SANS_IMBRICATION: ReadonlySet<string> = new Set([
  "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr",
  "p", "li", "td", "th", "tr", "dt", "dd", "option",
]);
// A tag: its name and what it holds up to its end (a body cut short: up to the end of the text).
const BALISE = /<(\/?)([a-zA-Z][a-zA-Z0-9]*)([^>]*)/g;
// Only a picture's own address is discounted, an attribute of a tag: the same text outside any
// tag is markup like any other.
const SOURCE_DONNEES = /(?:^|[\s"'/])src\s*=\s*["']?(data:image\/[^"'\s>]*)/gi;

/**
 * Whether a body would hold the window to parse and lay out, decided in one forward scan of its
 * tags, never a parse: the number of elements, a nesting estimate, the characters outside tags
 * (code and comments among them) and the bytes of markup. The scan stops at the first bound
 * passed, so a body of any size costs at most its bytes once.
 */
export function balisageTropLourd(html: string): boolean {
  let elements = 0;
  let profondeur = 0;
  let balises = 0;
  let donnees = 0;
  const grand = html.length > BALISAGE_MAX;
  for (const m of html.matchAll(BALISE)) {
    if (m.index - balises > TEXTE_MAX) return true;
    balises += m[0].length + 1;
    const nom = m[2]!.toLowerCase();
    if (m[1] === "/") {
      if (!SANS_IMBRICATION.has(nom) && profondeur > 0) profondeur -= 1;
      continue;
    }
    elements += 1;
    if (!SANS_IMBRICATION.has(nom)) profondeur += 1;
    if (elements > ELEMENTS_MAX || profondeur > PROFONDEUR_MAX) return true;
    if (grand && m[3]!.length > 16) for (const d of m[3]!.matchAll(SOURCE_DONNEES)) donnees += d[1]!.length;
  }
  return html.length - balises > TEXTE_MAX || html.length - donnees > BALISAGE_MAX;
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
// The blocks of a page: the text that follows one's start or end goes on on a line of its own.
const BLOCS = [
  "p", "div", "tr", "li", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "table", "ul", "ol", "dl", "dt", "dd", "pre",
  "section", "article", "header", "footer", "nav", "aside", "main", "figure", "figcaption", "address", "center", "form",
  "fieldset", "details", "summary", "hr",
];
// After a block's end (and a line break), a line's end; two of them in a row leave an empty line.
const FINS_DE_LIGNE: ReadonlySet<string> = new Set(["br", ...BLOCS.map((b) => `/${b}`)]);
// After a block's start, a line's end only where a line has words: "à suivre<h2>Le marché" reads
// as two lines, "</p><p>" stays one line's end, and nested starts leave no empty lines.
const DEBUTS_DE_BLOC: ReadonlySet<string> = new Set(BLOCS);
const FIN_DOUCE = "\u0001";
// eslint-disable-next-line no-control-regex
const SEPARATEURS = /(\n|\u0001)/;
// Table cells end with a space, so a row reads as one line of words.
const FINS_DE_CELLULE: ReadonlySet<string> = new Set(["/td", "/th"]);
const NOM_DE_BALISE = /\/?([a-zA-Z][a-zA-Z0-9]*)/y;
const REFERENCE = /&(#\d{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,8});/g;
/** The longest character reference the reader decodes ("&#x10FFFF;" and "&eacute;" fit). */
const REFERENCE_MAX = 10;

/** Markup read at most by one piece, whatever it yields: a body of tags alone costs no more. */
export const BALISAGE_PAR_MORCEAU = 512 * 1024;

/**
 * The text of a body read piece by piece, none costing more than its share: a call answers about
 * `caracteres` more characters (a piece ends at a line's end when one comes late enough in it),
 * or fewer when the markup read for it held little text, and how to read on (null at the end).
 * The pieces put end to end are the whole text, each line but the last ending with a line feed. A
 * reading changes nothing: called again, it answers the same piece.
 */
export type Lecture = (caracteres: number) => Morceau;

export interface Morceau {
  readonly texte: string;
  readonly suite: Lecture | null;
}

/**
 * The longest run of code units a piece keeps whole as one character as seen (a letter and its
 * accents, an emoji sequence): longer ones are stacks of marks sent to be cut, and are cut between
 * two code points.
 */
export const GRAPHEME_MAX = 64;

let graphemes: Intl.Segmenter | undefined;

// Where a cut at `fin` goes so that no character as seen is split, `debut` being a place where
// one starts: back to the start of the one `fin` falls in, or, when the piece is that one alone,
// on to its end. Only the piece and a little beyond are handed to the segmenter, which then reads
// back from `fin` no further than the piece (a run of flags is paired from its start).
function finDeGraphe(texte: string, debut: number, limite: number, fin: number): number {
  graphemes ??= new Intl.Segmenter(undefined, { granularity: "grapheme" });
  const etendue = texte.slice(debut, Math.min(limite, fin + GRAPHEME_MAX));
  const graphe = graphemes.segment(etendue).containing(fin - debut);
  if (!graphe || graphe.index === fin - debut) return fin;
  if (graphe.index > 0) return debut + graphe.index;
  // The piece is that one character: whole, unless it reaches past what was handed over.
  if (graphe.segment.length <= GRAPHEME_MAX) return debut + graphe.segment.length;
  const code = texte.charCodeAt(fin - 1);
  if (code >= 0xd800 && code <= 0xdbff) return fin - 1 > debut ? fin - 1 : Math.min(limite, fin + 1);
  return fin;
}

// Where a piece of `texte` from `debut` of at most `max` characters may end, `limite` the end of
// the run it is taken from: after a line feed in its second half, else at `max` (never inside a
// character as seen nor a character reference). Always past `debut`.
function finDeMorceau(texte: string, debut: number, limite: number, max: number, references: boolean): number {
  let fin = debut + max;
  if (fin >= limite) return limite;
  // Searched in the piece's own span only: a search back from its end could run over the body.
  const milieu = debut + Math.ceil(max / 2);
  const ligne = texte.slice(milieu, fin).lastIndexOf("\n");
  if (ligne >= 0) return milieu + ligne + 1;
  if (references) {
    const depuis = Math.max(debut + 1, fin - REFERENCE_MAX);
    const esperluette = texte.slice(depuis, fin).lastIndexOf("&");
    if (esperluette >= 0) fin = depuis + esperluette;
  }
  return finDeGraphe(texte, debut, limite, fin);
}

/** A text body as it came, cut into pieces. */
export function lectureDuTexte(texte: string, position = 0): Lecture {
  return (caracteres) => {
    const fin = finDeMorceau(texte, position, texte.length, Math.max(1, caracteres), false);
    return { texte: texte.slice(position, fin), suite: fin < texte.length ? lectureDuTexte(texte, fin) : null };
  };
}

// Where a reading of markup stands: its place in the markup, the next "<" from there when known
// (-1: none), and the state of the text written so far (nothing yet, a line with words left
// open, an empty line held back until a line with words follows it).
interface Position {
  readonly i: number;
  readonly ouvrante: number;
  readonly debut: boolean;
  readonly milieuDeLigne: boolean;
  /** The spaces that ended the last piece, on a line with words. */
  readonly attente: string;
  readonly ligneVide: boolean;
}

// The raw text of the markup from `p.i`: about `voulus` characters, the tags read as line ends or
// spaces; where it stopped (null: the markup ends there).
function lireBalisage(html: string, p: Position, voulus: number, brut: string[]): { i: number; ouvrante: number } | null {
  let { i, ouvrante } = p;
  let longueur = 0;
  const limite = i + BALISAGE_PAR_MORCEAU;
  while (i < html.length) {
    if (longueur >= voulus || i >= limite) return { i, ouvrante };
    // Kept from one piece to the next: a long text run is not searched again at every piece.
    if (ouvrante !== -1 && ouvrante < i) ouvrante = html.indexOf("<", i);
    const finDuTexte = ouvrante < 0 ? html.length : ouvrante;
    if (finDuTexte > i) {
      const fin = finDeMorceau(html, i, finDuTexte, Math.max(1, voulus - longueur), true);
      brut.push(html.slice(i, fin));
      longueur += fin - i;
      i = fin;
      // A run cut short ends the piece: its rest, a reference perhaps, starts the next one whole.
      if (fin < finDuTexte) return { i, ouvrante };
      continue;
    }
    if (html.startsWith("<!--", i)) {
      const fin = html.indexOf("-->", i + 4);
      if (fin < 0) return null;
      i = fin + 3;
      continue;
    }
    const fin = html.indexOf(">", i + 1);
    if (fin < 0) return null; // a tag cut short: the rest is markup
    NOM_DE_BALISE.lastIndex = i + 1;
    const nom = NOM_DE_BALISE.exec(html);
    const balise = nom ? (nom[0].startsWith("/") ? "/" : "") + nom[1]!.toLowerCase() : "";
    i = fin + 1;
    if (SANS_TEXTE.has(balise)) {
      const fermeture = new RegExp(`</${balise}\\b`, "gi");
      fermeture.lastIndex = i;
      const ferme = fermeture.exec(html);
      if (!ferme) return null;
      const apres = html.indexOf(">", ferme.index);
      i = apres < 0 ? html.length : apres + 1;
    } else if (FINS_DE_LIGNE.has(balise)) {
      brut.push("\n");
      longueur += 1;
    } else if (DEBUTS_DE_BLOC.has(balise)) {
      brut.push(FIN_DOUCE);
      longueur += 1;
    } else if (FINS_DE_CELLULE.has(balise)) {
      brut.push(" ");
      longueur += 1;
    }
  }
  return null;
}

function lectureDe(html: string, p: Position): Lecture {
  return (caracteres) => {
    const brut: string[] = [];
    const arret = lireBalisage(html, p, Math.max(REFERENCE_MAX, caracteres), brut);
    const termine = arret === null;
    let { debut, milieuDeLigne, attente, ligneVide } = p;
    let texte = "";
    // Lines and what ends each: a line feed, or a block's start that ends only a line with words.
    const lignes = brut.join("").replace(REFERENCE, entite).split(SEPARATEURS);
    for (let n = 0; n < lignes.length; n += 2) {
      const ligne = lignes[n]!;
      const derniere = n === lignes.length - 1;
      const douce = lignes[n + 1] === FIN_DOUCE;
      // Spaces are folded and a line's ends trimmed as if the pieces were one text: the spaces
      // that end a piece wait to see whether words follow them on the same line.
      const propre = (milieuDeLigne ? attente + ligne : ligne.trimStart()).replace(/ {2,}/g, " ");
      const mots = propre.trimEnd();
      attente = derniere && !termine && (milieuDeLigne || mots !== "") ? propre.slice(mots.length) : "";
      if (mots === "") {
        if (derniere) continue;
        if (milieuDeLigne) texte += "\n";
        else if (!debut && !douce) ligneVide = true;
        milieuDeLigne = false;
        continue;
      }
      if (ligneVide) texte += "\n";
      ligneVide = false;
      debut = false;
      texte += derniere ? mots : mots + "\n";
      milieuDeLigne = derniere;
    }
    if (termine) return { texte: texte.endsWith("\n") ? texte.slice(0, -1) : texte, suite: null };
    return { texte, suite: lectureDe(html, { ...arret, debut, milieuDeLigne, attente, ligneVide }) };
  };
}

// A picture the markup fetches from the web (an address of its own, or one without its scheme).
const IMAGE_DISTANTE = /<img\b[^>]*?\ssrc\s*=\s*["']?\s*(?:https?:)?\/\//i;

/** Whether a body too heavy to parse fetches pictures from the web: one forward search, no parser. */
export function imagesDistantesDuBalisage(html: string): boolean {
  return IMAGE_DISTANTE.test(html);
}

/**
 * The text of a body too heavy to parse, read in forward scans (no pattern that could go back
 * over the body, whatever it holds): code and comments dropped, a line break after each block,
 * tags removed, entities decoded, spaces folded, one empty line at most between paragraphs and
 * none at either end. It is drawn as text, so whatever markup is left cannot run.
 */
export function lectureDuBalisage(html: string): Lecture {
  return lectureDe(html, { i: 0, ouvrante: -2, debut: true, milieuDeLigne: false, attente: "", ligneVide: false });
}
