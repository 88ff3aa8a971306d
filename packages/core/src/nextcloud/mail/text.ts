// Subjects without their reply prefixes, and list snippets from the previews the native side sends.
// Nothing here renders HTML: a preview is only stripped to words.

const REPLY_PREFIX = /^\s*(re|ré|rép|tr|fwd|fw)\s*(\[\d+\])?\s*:\s*/i;

export function rootSubject(subject: string): string {
  let current = subject;
  for (;;) {
    const next = current.replace(REPLY_PREFIX, "");
    if (next === current) return current.trim();
    current = next;
  }
}

export function isReplySubject(subject: string): boolean {
  return REPLY_PREFIX.test(subject);
}

const NAMED_REFERENCES: ReadonlyMap<string, string> = new Map([
  ["amp", "&"],
  ["lt", "<"],
  ["gt", ">"],
  ["quot", '"'],
  ["apos", "'"],
  ["nbsp", " "],
  ["eacute", "é"],
  ["egrave", "è"],
  ["agrave", "à"],
  ["ccedil", "ç"],
  ["ugrave", "ù"],
  ["ocirc", "ô"],
  ["ecirc", "ê"],
  ["euro", "€"],
]);

// One pass for numeric and named references, so that "&amp;lt;" stays "&lt;".
const REFERENCE = /&(?:#x([0-9a-f]+)|#([0-9]+)|([a-z]+));/gi;

function decodeReference(whole: string, hex?: string, decimal?: string, name?: string): string {
  if (name !== undefined) return NAMED_REFERENCES.get(name.toLowerCase()) ?? whole;
  const value = hex !== undefined ? parseInt(hex, 16) : Number(decimal);
  return value >= 1 && value <= 0x10ffff ? String.fromCodePoint(value) : whole;
}

export function htmlToPlainText(html: string): string {
  return (
    html
      .replace(/<head\b[^>]*>[\s\S]*?<\/head\s*>/gi, " ")
      .replace(/<title\b[^>]*>[\s\S]*?<\/title\s*>/gi, " ")
      .replace(/<(script|style)\b[^>]*>[\s\S]*?<\/\1\s*>/gi, " ")
      // Previews arrive cut: an element or comment left open runs to the end.
      .replace(/<(script|style)\b[^>]*>[\s\S]*$/i, " ")
      .replace(/<!--[\s\S]*?-->/g, " ")
      .replace(/<!--[\s\S]*$/, " ")
      .replace(/<br\b[^>]*>|<\/(p|div|tr|li|h[1-6])\s*>/gi, "\n")
      .replace(/<\/?[a-z!?][^>]*>/gi, " ")
      // ...and so can the last tag.
      .replace(/<\/?[a-z!?][^>]*$/i, " ")
      .replace(REFERENCE, decodeReference)
  );
}

export const SNIPPET_LENGTH = 160;

function isQuoteOrSignature(line: string): boolean {
  const text = line.trimStart();
  return text.startsWith(">") || text === "--" || text.startsWith("-- ");
}

export function buildSnippet(preview: string, isHtml: boolean): string {
  const text = isHtml ? htmlToPlainText(preview) : preview;
  const joined = text
    .split(/\r\n|\r|\n/)
    .filter((line) => !isQuoteOrSignature(line))
    .join(" ")
    .replace(/\s+/g, " ")
    .trim();
  // Counted in characters, so that a cut never splits a surrogate pair.
  const chars = Array.from(joined);
  if (chars.length <= SNIPPET_LENGTH) return joined;
  return `${chars.slice(0, SNIPPET_LENGTH - 1).join("").trimEnd()}…`;
}

// Bidirectional controls reorder what follows them ("facture\u202Efdp.exe" reads "facture" then
// "exe.pdf"); the others hide or move text.
const BIDI_CONTROLS = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
// eslint-disable-next-line no-control-regex
const CONTROLS = /[\u0000-\u001f\u007f-\u009f]/g;

/**
 * A text from the server as the screens show it: bidirectional controls dropped, other control
 * characters written as visible escapes ("\x1b"); `keepLineBreaks` leaves line feeds alone.
 * For display only: a path or a name sent back to the server stays as it came.
 */
export function displayableText(text: string, keepLineBreaks = false): string {
  return text
    .replace(BIDI_CONTROLS, "")
    .replace(CONTROLS, (c) => (keepLineBreaks && c === "\n" ? c : `\\x${c.charCodeAt(0).toString(16).padStart(2, "0")}`));
}
