// Marks every occurrence of the folded needle in the unfolded text, as text nodes and mark
// elements only: a title from a server is never read as markup.
import { Fragment, type ReactNode } from "react";
import { highlightRanges, normalizeForSearch, type TextRange } from "@norvel/core";

/** The whole needle's occurrences, left to right without overlap; no per-word fallback. */
export function wholeNeedleRanges(text: string, needle: string): TextRange[] {
  const folded = normalizeForSearch(needle.trim());
  if (folded === "" || !normalizeForSearch(text).includes(folded)) return [];
  return highlightRanges(text, folded);
}

export function Highlighted({ text, needle }: { readonly text: string; readonly needle: string }) {
  const ranges = wholeNeedleRanges(text, needle);
  if (ranges.length === 0) return <>{text}</>;
  const pieces: ReactNode[] = [];
  let at = 0;
  ranges.forEach((range, i) => {
    if (range.start > at) pieces.push(<Fragment key={`t${i}`}>{text.slice(at, range.start)}</Fragment>);
    pieces.push(
      <mark key={`m${i}`} className="rounded-xs bg-accent-soft text-ink">
        {text.slice(range.start, range.end)}
      </mark>,
    );
    at = range.end;
  });
  if (at < text.length) pieces.push(<Fragment key="end">{text.slice(at)}</Fragment>);
  return <>{pieces}</>;
}
