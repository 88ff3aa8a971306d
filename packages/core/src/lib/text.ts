// The folding rule shared by every search of the page: case, accents, ligatures, apostrophes
// and white space do not count. The fold remembers where each folded unit came from, so that
// matches can be marked in the unfolded text.

/** A fragment of an unfolded text in code-unit positions, `end` excluded. */
export interface TextRange {
  readonly start: number;
  readonly end: number;
}

interface Folded {
  readonly text: string;
  /** For each code unit of `text`: where its source character starts... */
  readonly starts: readonly number[];
  /** ...and ends, marks removed by the fold included. */
  readonly ends: readonly number[];
}

const SPECIAL_FOLDS: ReadonlyMap<string, string> = new Map([
  ["æ", "ae"],
  ["Æ", "ae"],
  ["œ", "oe"],
  ["Œ", "oe"],
  ["ß", "ss"],
  ["ø", "o"],
  ["Ø", "o"],
  ["đ", "d"],
  ["Đ", "d"],
  ["ł", "l"],
  ["Ł", "l"],
  ["ı", "i"],
  ["’", "'"],
  ["‘", "'"],
  ["‛", "'"],
  ["“", '"'],
  ["”", '"'],
  ["–", "-"],
  ["—", "-"],
]);

const WHITE_SPACE = /^\p{White_Space}$/u;
const COMBINING = /[\u0300-\u036f]/g;

function foldChar(ch: string): string {
  if (ch.length === 1 && ch.charCodeAt(0) < 0x80) return ch.toLowerCase();
  return SPECIAL_FOLDS.get(ch) ?? ch.normalize("NFD").replace(COMBINING, "").toLowerCase();
}

function fold(source: string): Folded {
  let text = "";
  const starts: number[] = [];
  const ends: number[] = [];
  let pendingSpace = -1;
  // First unit produced by the last visible character, so that a mark that folds to nothing
  // still belongs to it.
  let lastCharFirst = -1;
  let pos = 0;
  for (const ch of source) {
    const next = pos + ch.length;
    if (WHITE_SPACE.test(ch)) {
      if (text.length > 0 && pendingSpace < 0) pendingSpace = pos;
      lastCharFirst = -1;
    } else {
      const folded = foldChar(ch);
      if (folded === "") {
        if (pendingSpace < 0 && lastCharFirst >= 0) ends.fill(next, lastCharFirst);
      } else {
        if (pendingSpace >= 0) {
          text += " ";
          starts.push(pendingSpace);
          ends.push(pendingSpace + 1);
          pendingSpace = -1;
        }
        lastCharFirst = text.length;
        text += folded;
        for (let i = 0; i < folded.length; i += 1) {
          starts.push(pos);
          ends.push(next);
        }
      }
    }
    pos = next;
  }
  return { text, starts, ends };
}

export function normalizeForSearch(text: string): string {
  return fold(text).text;
}

export function tokenize(text: string): string[] {
  return fold(text).text.split(" ").filter((word) => word !== "");
}

const NOT_WORD = /[^\p{L}\p{N}]+/gu;

function splitWords(folded: string): string[] {
  return folded.replace(NOT_WORD, " ").split(" ").filter((word) => word !== "");
}

/**
 * Every word of the needle must occur, in any order. Both sides are split on the same
 * non-letter, non-digit runs, so "rapport.pdf" finds "rapport.pdf" and "devis client"
 * finds "Devis_Client_2026.pdf".
 */
export function matchesAllWords(haystack: string, needle: string): boolean {
  const tokens = tokenize(needle);
  if (tokens.length === 0) return true;
  const folded = normalizeForSearch(haystack);
  const spaced = folded.replace(NOT_WORD, " ");
  const compact = spaced.replace(/ /g, "");
  const found = (word: string) => spaced.includes(word) || compact.includes(word);
  return tokens.every((token) => {
    const parts = splitWords(token);
    // A token of punctuation alone ("#", "+") is looked for as written.
    return parts.length === 0 ? folded.includes(token) : parts.every(found);
  });
}

function occurrences(folded: Folded, term: string): TextRange[] {
  const ranges: TextRange[] = [];
  let from = 0;
  for (;;) {
    const at = folded.text.indexOf(term, from);
    if (at < 0) return ranges;
    ranges.push({ start: folded.starts[at]!, end: folded.ends[at + term.length - 1]! });
    from = at + term.length;
  }
}

/** Merges ranges sorted by start; `touching` also joins a range that starts where the last ended. */
function merge(ranges: readonly TextRange[], touching: boolean): TextRange[] {
  const merged: { start: number; end: number }[] = [];
  for (const range of [...ranges].sort((a, b) => a.start - b.start)) {
    const last = merged[merged.length - 1];
    if (last && (range.start < last.end || (touching && range.start === last.end))) {
      last.end = Math.max(last.end, range.end);
    } else {
      merged.push({ ...range });
    }
  }
  return merged;
}

export function highlightRanges(text: string, term: string): TextRange[] {
  const foldedTerm = normalizeForSearch(term);
  if (foldedTerm === "" || text === "") return [];
  const folded = fold(text);
  // One source character may fold to several units ("ß" to "ss"): two matches can share it.
  const whole = merge(occurrences(folded, foldedTerm), false);
  if (whole.length > 0) return whole;
  const words = foldedTerm.split(" ");
  if (words.length < 2) return [];
  return merge(
    words.flatMap((word) => occurrences(folded, word)),
    true,
  );
}

function flatten(text: string): string {
  return text.replace(/\p{White_Space}+/gu, " ").trim();
}

const WORD_CUT = 24;

function cutStart(text: string): string {
  const space = text.indexOf(" ");
  return space > 0 && space < WORD_CUT ? text.slice(space + 1) : text;
}

function cutEnd(text: string): string {
  const space = text.lastIndexOf(" ");
  return space > 0 && space >= text.length - WORD_CUT ? text.slice(0, space) : text;
}

/** Moves a cut point off the middle of a surrogate pair. */
function atCodePoint(text: string, index: number, direction: -1 | 1): number {
  const unit = text.charCodeAt(index);
  if (index > 0 && index < text.length && unit >= 0xdc00 && unit <= 0xdfff) {
    const before = text.charCodeAt(index - 1);
    if (before >= 0xd800 && before <= 0xdbff) return direction < 0 ? index - 1 : index + 1;
  }
  return index;
}

/** A one-line excerpt around the first match. */
export function excerpt(text: string, term: string, radius = 80): string {
  const flat = flatten(text);
  if (flat === "") return "";
  const first = highlightRanges(text, term)[0];
  if (!first) {
    if (flat.length <= radius * 2) return flat;
    return `${cutEnd(flat.slice(0, atCodePoint(flat, radius * 2, -1)))}…`;
  }
  const from = atCodePoint(text, Math.max(0, first.start - radius), -1);
  const to = atCodePoint(text, Math.min(text.length, first.end + radius), 1);
  let piece = flatten(text.slice(from, to));
  if (from > 0) piece = `…${cutStart(piece)}`;
  if (to < text.length) piece = `${cutEnd(piece)}…`;
  return piece;
}

/** The text with each range replaced by its wrapped fragment, for rendering outside the kit. */
export function applyRanges(
  text: string,
  ranges: readonly TextRange[],
  wrap: (fragment: string, index: number) => string,
): string {
  let out = "";
  let at = 0;
  let index = 0;
  for (const range of [...ranges].sort((a, b) => a.start - b.start)) {
    const start = Math.max(range.start, at);
    const end = Math.min(range.end, text.length);
    if (end <= start) continue;
    out += text.slice(at, start) + wrap(text.slice(start, end), index);
    index += 1;
    at = end;
  }
  return out + text.slice(at);
}
