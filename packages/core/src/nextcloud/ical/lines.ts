// iCalendar content lines: unfolding, parameters, text escapes, the component tree and line folding.
// Knows nothing of events or tasks; unreadable lines are skipped, never failing a whole calendar.
import { err, ok, type Result } from "@norvel/types";
import { validation } from "../../errors";

export interface ICalProperty {
  /** Upper case. */
  readonly name: string;
  /** Unescaped text. */
  readonly value: string;
  /** The value as written, escapes included. */
  readonly raw: string;
  /** Upper-case parameter name to value. */
  readonly params: Readonly<Record<string, string>>;
  /** The whole unfolded line, so that a rewrite can carry what it does not understand. */
  readonly line: string;
}

export interface VComponent {
  readonly name: string;
  readonly properties: readonly ICalProperty[];
  readonly components: readonly VComponent[];
}

export const MAX_LINE_BYTES = 75;
export const NORVEL_PRODID = "-//NorvelSuite//Agenda NorvelCloud//FR";

/** Bounds on what one calendar text may hold, checked before the work they bound. */
export interface ICalLimits {
  /** Characters of the whole text. */
  readonly maxChars: number;
  /** Characters of one unfolded line. */
  readonly maxLineChars: number;
  /** Components open inside one another. */
  readonly maxDepth: number;
}

export const DEFAULT_ICAL_LIMITS: ICalLimits = { maxChars: 32 * 1024 * 1024, maxLineChars: 8 * 1024 * 1024, maxDepth: 32 };

export function unfoldLines(text: string): string[] {
  const lines: string[] = [];
  for (const line of text.split(/\r\n|\n|\r/)) {
    if (line === "") continue;
    const first = line.charCodeAt(0);
    if ((first === 0x20 || first === 0x09) && lines.length > 0) lines[lines.length - 1] += line.slice(1);
    else lines.push(line);
  }
  return lines;
}

export function unescapeText(raw: string): string {
  if (!raw.includes("\\")) return raw;
  let out = "";
  for (let i = 0; i < raw.length; i += 1) {
    const ch = raw[i]!;
    if (ch !== "\\" || i === raw.length - 1) {
      out += ch;
      continue;
    }
    const next = raw[i + 1]!;
    out += next === "n" || next === "N" ? "\n" : next;
    i += 1;
  }
  return out;
}

export function escapeText(text: string): string {
  return text
    .replace(/\\/g, "\\\\")
    .replace(/;/g, "\\;")
    .replace(/,/g, "\\,")
    .replace(/\r\n|\r|\n/g, "\\n");
}

/** For values written without escaping: a line break in them would start a line of its own. */
export function withoutLineBreaks(text: string): string {
  return text.replace(/[\r\n]/g, "");
}

/** RFC 6868: "^n" newline, "^'" double quote, "^^" circumflex. */
function decodeParameter(value: string): string {
  if (!value.includes("^")) return value;
  return value.replace(/\^(n|'|\^)/g, (_, code: string) => (code === "n" ? "\n" : code === "'" ? '"' : "^"));
}

export function parseContentLine(line: string): ICalProperty | undefined {
  let at = 0;
  while (at < line.length && line[at] !== ";" && line[at] !== ":") at += 1;
  if (at >= line.length) return undefined;
  const name = line.slice(0, at).trim().toUpperCase();
  if (name === "") return undefined;
  const params = Object.create(null) as Record<string, string>;
  while (line[at] === ";") {
    at += 1;
    const keyStart = at;
    while (at < line.length && line[at] !== "=" && line[at] !== ";" && line[at] !== ":") at += 1;
    const key = line.slice(keyStart, at).trim().toUpperCase();
    let value = "";
    if (line[at] === "=") {
      at += 1;
      while (at < line.length && line[at] !== ";" && line[at] !== ":") {
        if (line[at] === '"') {
          const end = line.indexOf('"', at + 1);
          if (end < 0) return undefined;
          value += line.slice(at + 1, end);
          at = end + 1;
        } else {
          value += line[at];
          at += 1;
        }
      }
      value = decodeParameter(value.trim());
    }
    if (key === "") continue;
    params[key] = key in params ? `${params[key]},${value}` : value;
  }
  if (line[at] !== ":") return undefined;
  const raw = line.slice(at + 1);
  return { name, value: unescapeText(raw), raw, params, line };
}

interface OpenComponent {
  name: string;
  properties: ICalProperty[];
  components: OpenComponent[];
}

function componentName(property: ICalProperty): string {
  return property.value.trim().toUpperCase();
}

/** The root components, or a failure naming the limit that the text exceeds. */
export function readICalendar(text: string, limits: ICalLimits = DEFAULT_ICAL_LIMITS): Result<VComponent[]> {
  if (text.length > limits.maxChars) {
    return err(validation("Calendrier trop volumineux", { details: { category: "too_big" } }));
  }
  const roots: OpenComponent[] = [];
  const stack: OpenComponent[] = [];
  for (const line of unfoldLines(text)) {
    if (line.length > limits.maxLineChars) {
      return err(validation("Ligne de calendrier trop longue", { details: { category: "line_too_long" } }));
    }
    const property = parseContentLine(line);
    if (!property) continue;
    if (property.name === "BEGIN") {
      if (stack.length >= limits.maxDepth) {
        return err(validation("Composants imbriqués trop profondément", { details: { category: "too_deep" } }));
      }
      const component: OpenComponent = { name: componentName(property), properties: [], components: [] };
      const parent = stack[stack.length - 1];
      if (parent) parent.components.push(component);
      else roots.push(component);
      stack.push(component);
    } else if (property.name === "END") {
      if (stack.length > 0 && stack[stack.length - 1]!.name === componentName(property)) stack.pop();
    } else {
      stack[stack.length - 1]?.properties.push(property);
    }
  }
  return ok(roots);
}

/** The root components; a text beyond the limits reads as holding none. */
export function parseICalendar(text: string, limits?: ICalLimits): VComponent[] {
  const read = readICalendar(text, limits);
  return read.ok ? read.value : [];
}

export function getProperty(component: VComponent, name: string): ICalProperty | undefined {
  return component.properties.find((property) => property.name === name);
}

export function getProperties(component: VComponent, name: string): ICalProperty[] {
  return component.properties.filter((property) => property.name === name);
}

export function getValue(component: VComponent, name: string): string | undefined {
  return getProperty(component, name)?.value;
}

/** Every component of that name at any depth, in document order. */
export function collectComponents(components: readonly VComponent[], name: string): VComponent[] {
  const found: VComponent[] = [];
  const pending: VComponent[] = [...components].reverse();
  while (pending.length > 0) {
    const next = pending.pop()!;
    if (next.name === name) found.push(next);
    for (let i = next.components.length - 1; i >= 0; i -= 1) pending.push(next.components[i]!);
  }
  return found;
}

/** The unfolded lines of a component and everything inside it, as they were read. */
export function componentLines(component: VComponent): string[] {
  const lines: string[] = [`BEGIN:${component.name}`];
  for (const property of component.properties) lines.push(property.line);
  for (const child of component.components) lines.push(...componentLines(child));
  lines.push(`END:${component.name}`);
  return lines;
}

function utf8Length(code: number): number {
  return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

/**
 * Folds a line so that no physical line exceeds `width` octets of UTF-8, the continuation's leading
 * blank counting as one; a character is never split.
 */
export function foldLine(line: string, width: number = MAX_LINE_BYTES): string {
  // A UTF-16 unit never weighs more than three octets.
  if (line.length * 3 <= width) return line;
  const pieces: string[] = [];
  let start = 0;
  let used = 0;
  let i = 0;
  while (i < line.length) {
    const code = line.codePointAt(i)!;
    const units = code > 0xffff ? 2 : 1;
    const bytes = utf8Length(code);
    if (used + bytes > width && i > start) {
      pieces.push(line.slice(start, i));
      start = i;
      used = 1;
    }
    used += bytes;
    i += units;
  }
  pieces.push(line.slice(start));
  return pieces.join("\r\n ");
}

/** Folded lines joined with CRLF, with a final CRLF. */
export function joinLines(lines: readonly string[], width: number = MAX_LINE_BYTES): string {
  let text = "";
  for (const line of lines) text += `${foldLine(line, width)}\r\n`;
  return text;
}
