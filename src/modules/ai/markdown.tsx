// A small Markdown subset rendered as interface nodes, never as injected HTML: a model's answer
// cannot run code in the window even if its provider is compromised. Links are shown as their
// label, as text: an answer cannot open an address in one click.
import { Fragment, type ReactNode } from "react";

export type MarkdownBlock =
  | { readonly kind: "code"; readonly language: string; readonly lines: readonly string[] }
  | { readonly kind: "heading"; readonly level: 1 | 2 | 3 | 4; readonly text: string }
  | { readonly kind: "list"; readonly ordered: boolean; readonly items: readonly string[] }
  | { readonly kind: "paragraph"; readonly lines: readonly string[] };

const FENCE = /^```(.*)$/;
const HEADING = /^(#{1,4}) (.*)$/;
const ITEM = /^\s*(?:([-*])|(\d+)\.)\s+(.*)$/;

function startsBlock(line: string): boolean {
  return FENCE.test(line) || HEADING.test(line) || ITEM.test(line);
}

export function parseMarkdown(text: string): MarkdownBlock[] {
  const lines = text.replace(/\r\n?/g, "\n").split("\n");
  const blocks: MarkdownBlock[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i]!;
    const fence = FENCE.exec(line);
    if (fence) {
      const body: string[] = [];
      i += 1;
      while (i < lines.length && !FENCE.test(lines[i]!)) body.push(lines[i++]!);
      i += 1; // the closing fence, or the end
      blocks.push({ kind: "code", language: fence[1]!.trim(), lines: body });
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      blocks.push({ kind: "heading", level: heading[1]!.length as 1 | 2 | 3 | 4, text: heading[2]! });
      i += 1;
      continue;
    }
    const item = ITEM.exec(line);
    if (item) {
      const ordered = item[2] !== undefined;
      const items: string[] = [];
      for (let m = ITEM.exec(lines[i] ?? ""); m && i < lines.length; m = ITEM.exec(lines[i] ?? "")) {
        items.push(m[3]!);
        i += 1;
      }
      blocks.push({ kind: "list", ordered, items });
      continue;
    }
    if (line.trim() === "") {
      i += 1;
      continue;
    }
    const paragraph: string[] = [];
    while (i < lines.length && lines[i]!.trim() !== "" && (paragraph.length === 0 || !startsBlock(lines[i]!))) paragraph.push(lines[i++]!);
    blocks.push({ kind: "paragraph", lines: paragraph });
  }
  return blocks;
}

const INLINE = /\*\*([^*]+)\*\*|\*([^*\s][^*]*)\*|`([^`]+)`|\[([^\]]+)\]\(([^)\s]*)\)/g;

export function renderInline(text: string): ReactNode[] {
  const out: ReactNode[] = [];
  let at = 0;
  let key = 0;
  for (const match of text.matchAll(INLINE)) {
    const start = match.index ?? 0;
    if (start > at) out.push(text.slice(at, start));
    const [, bold, italic, code, label] = match;
    if (bold !== undefined) out.push(<strong key={key++}>{bold}</strong>);
    else if (italic !== undefined) out.push(<em key={key++}>{italic}</em>);
    else if (code !== undefined)
      out.push(
        <code key={key++} className="rounded-xs bg-surface-sunken px-1 font-mono text-[0.92em]">
          {code}
        </code>,
      );
    else out.push(<span key={key++} className="underline underline-offset-2">{label}</span>);
    at = start + match[0].length;
  }
  if (at < text.length) out.push(text.slice(at));
  return out;
}

function withBreaks(lines: readonly string[]): ReactNode[] {
  return lines.map((line, i) => (
    <Fragment key={i}>
      {i > 0 && <br />}
      {renderInline(line)}
    </Fragment>
  ));
}

const HEADING_CLASS = ["", "text-lg font-semibold", "text-md font-semibold", "text-base font-semibold", "text-sm font-semibold"] as const;

export function Markdown({ text }: { readonly text: string }) {
  return (
    <div className="selectable flex flex-col gap-2 text-base leading-relaxed">
      {parseMarkdown(text).map((block, i) => {
        switch (block.kind) {
          case "code":
            return (
              <pre key={i} data-language={block.language || undefined} className="overflow-x-auto rounded-md bg-surface-sunken p-3 font-mono text-xs">
                {block.lines.join("\n")}
              </pre>
            );
          case "heading": {
            const Tag = `h${Math.min(block.level + 2, 6)}` as "h3" | "h4" | "h5" | "h6";
            return (
              <Tag key={i} className={HEADING_CLASS[block.level]}>
                {renderInline(block.text)}
              </Tag>
            );
          }
          case "list": {
            const List = block.ordered ? "ol" : "ul";
            return (
              <List key={i} className={block.ordered ? "list-decimal pl-5" : "list-disc pl-5"}>
                {block.items.map((item, j) => (
                  <li key={j}>{renderInline(item)}</li>
                ))}
              </List>
            );
          }
          case "paragraph":
            return <p key={i}>{withBreaks(block.lines)}</p>;
        }
      })}
    </div>
  );
}
