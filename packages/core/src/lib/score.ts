// One relevance scale for every domain, with explicit tiers rather than an opaque formula,
// so that a talkative domain cannot drown the others.
import type { IsoDateTime } from "@norvel/types";
import { normalizeForSearch } from "./text";

export interface ScoreField {
  readonly text: string;
  /** From 0 to 1: caps the field's contribution. */
  readonly weight: number;
}

export interface ScoreOptions {
  readonly date?: IsoDateTime | null;
  readonly now?: number;
  readonly halfLifeDays?: number;
  readonly recencyWeight?: number;
}

const DAY_MS = 86_400_000;
const SPREAD_WORDS_FLOOR = 0.45;

function clamp01(value: number): number {
  if (Number.isNaN(value)) return 0;
  return Math.min(1, Math.max(0, value));
}

const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;

function boundaryBefore(text: string, at: number): boolean {
  if (at === 0) return true;
  const low = text.charCodeAt(at - 1);
  const astral = at >= 2 && low >= 0xdc00 && low <= 0xdfff;
  return !LETTER_OR_DIGIT.test(text.slice(astral ? at - 2 : at - 1, at));
}

function isSubsequence(needle: string, text: string): boolean {
  let at = 0;
  for (const ch of needle) {
    const found = text.indexOf(ch, at);
    if (found < 0) return false;
    at = found + ch.length;
  }
  return true;
}

function tier(text: string, needle: string): number {
  if (text === needle) return 1;
  if (text.startsWith(needle)) return 0.86;
  let at = text.indexOf(needle);
  if (at >= 0) {
    for (; at >= 0; at = text.indexOf(needle, at + 1)) if (boundaryBefore(text, at)) return 0.72;
    return 0.5;
  }
  const words = needle.split(" ");
  if (words.length >= 2 && words.every((word) => text.includes(word))) return 0.62;
  if ([...needle].length >= 3 && isSubsequence(needle.replace(/ /g, ""), text)) return 0.24;
  return 0;
}

/** Match of a folded needle in a folded text, coverage included. */
function match(text: string, needle: string): number {
  if (text === "" || needle === "") return 0;
  const base = tier(text, needle);
  return clamp01(base * (0.85 + 0.15 * Math.min(1, needle.length / text.length)));
}

export function recencyBoost(date: IsoDateTime | null | undefined, now = Date.now(), halfLifeDays = 90): number {
  if (!date) return 0;
  const at = Date.parse(date);
  if (Number.isNaN(at)) return 0;
  const age = Math.max(0, (now - at) / DAY_MS);
  const halfLife = Number.isFinite(halfLifeDays) ? Math.max(1, halfLifeDays) : 90;
  return clamp01(2 ** -(age / halfLife));
}

function withRecency(value: number, options: ScoreOptions | undefined): number {
  if (value === 0 || options?.date == null) return value;
  const weight = clamp01(options.recencyWeight ?? 0.15);
  const fresh = recencyBoost(options.date, options.now, options.halfLifeDays);
  return clamp01(value * (1 - weight) + fresh * weight);
}

export function scoreMatch(haystack: string, needle: string, options?: ScoreOptions): number {
  return withRecency(match(normalizeForSearch(haystack), normalizeForSearch(needle)), options);
}

/** The best weighed field; words spread over several fields still make a fair hit. */
export function scoreFields(fields: readonly ScoreField[], needle: string, options?: ScoreOptions): number {
  const folded = normalizeForSearch(needle);
  if (folded === "") return 0;
  const texts = fields.filter((field) => field.text !== "").map((field) => ({ ...field, text: normalizeForSearch(field.text) }));
  let best = 0;
  for (const field of texts) best = Math.max(best, match(field.text, folded) * clamp01(field.weight));
  const words = folded.split(" ");
  if (best < SPREAD_WORDS_FLOOR && words.length >= 2) {
    const joined = texts.map((field) => field.text).join(" ");
    if (words.every((word) => joined.includes(word))) best = SPREAD_WORDS_FLOOR;
  }
  return withRecency(best, options);
}
