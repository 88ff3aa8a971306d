// Content lines: unfolding, parameters, escapes, the component tree and folding.
import { describe, expect, it } from "vitest";
import {
  collectComponents,
  escapeText,
  foldLine,
  parseContentLine,
  parseICalendar,
  readICalendar,
  unescapeText,
  unfoldLines,
} from "./lines";

const utf8 = (text: string) => new TextEncoder().encode(text).length;

describe("unfolding", () => {
  it.each([
    { name: "CRLF and one blank", text: "SUMMARY:Réu\r\n nion\r\nX:1", lines: ["SUMMARY:Réunion", "X:1"] },
    { name: "LF only, a tab", text: "SUMMARY:Ré\n\tunion", lines: ["SUMMARY:Réunion"] },
    { name: "an accent split from its letter", text: "SUMMARY:Re\n \u0301union", lines: ["SUMMARY:Re\u0301union"] },
    { name: "a surrogate pair split by the fold", text: "SUMMARY:\uD83D\r\n \uDE00", lines: ["SUMMARY:😀"] },
    { name: "bare CR, empty lines dropped", text: "A:1\r\rB:2\r\n\r\n", lines: ["A:1", "B:2"] },
    { name: "a first line beginning with a blank stays", text: " X:1\r\n 2", lines: [" X:12"] },
  ])("$name", ({ text, lines }) => {
    expect(unfoldLines(text)).toEqual(lines);
  });
});

describe("content lines", () => {
  it("keeps quoted ';' and ':' of a parameter, joins repeats, decodes RFC 6868", () => {
    const line = 'ATTENDEE;CN="Dupont; Jean: DG";role=REQ-PARTICIPANT;X-N=a^nb^\'c^^;ROLE=CHAIR:mailto:j@d.fr';
    expect(parseContentLine(line)).toEqual({
      name: "ATTENDEE",
      params: { CN: "Dupont; Jean: DG", ROLE: "REQ-PARTICIPANT,CHAIR", "X-N": "a\nb\"c^" },
      raw: "mailto:j@d.fr",
      value: "mailto:j@d.fr",
      line,
    });
  });

  it.each([["no separator"], [":value"], [" ;X=1:v"], ['A;CN="unterminated:v'], ["A;X=1"]])("gives no property for %j", (line) => {
    expect(parseContentLine(line)).toBeUndefined();
  });

  it("unescapes and escapes text", () => {
    expect(unescapeText("a\\,b\\;c\\nd\\Ne\\\\f\\")).toBe("a,b;c\nd\ne\\f\\");
    expect(escapeText("a,b;c\r\nd\re\nf\\")).toBe("a\\,b\\;c\\nd\\ne\\nf\\\\");
    const text = "Ordre du jour ; points, notes\nfin \\ ok";
    expect(unescapeText(escapeText(text))).toBe(text);
  });
});

describe("component tree", () => {
  it("nests components, ignores an orphan END and drops properties outside every component", () => {
    const roots = parseICalendar(
      "X-OUT:1\r\nBEGIN:vcalendar\r\nBEGIN:VEVENT\r\nUID:1\r\nBEGIN:VALARM\r\nEND:VTODO\r\nACTION:DISPLAY\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
    );
    expect(roots).toHaveLength(1);
    expect(roots[0]!.name).toBe("VCALENDAR");
    expect(roots[0]!.properties).toEqual([]);
    const [event] = collectComponents(roots, "VEVENT");
    expect(event!.properties.map((p) => p.name)).toEqual(["UID"]);
    expect(collectComponents(roots, "VALARM")[0]!.properties.map((p) => p.value)).toEqual(["DISPLAY"]);
  });

  it("refuses what exceeds its limits with a category", () => {
    const limits = { maxChars: 1000, maxLineChars: 50, maxDepth: 3 };
    const cases = [
      { text: "X".repeat(1001), category: "too_big" },
      { text: `SUMMARY:${"x".repeat(60)}`, category: "line_too_long" },
      { text: "BEGIN:A\nBEGIN:B\nBEGIN:C\nBEGIN:D\n", category: "too_deep" },
    ];
    for (const { text, category } of cases) {
      const read = readICalendar(text, limits);
      expect(!read.ok && read.error.details).toEqual({ category });
    }
    expect(parseICalendar("X".repeat(1001), limits)).toEqual([]);
  });
});

describe("folding", () => {
  it("folds 80 ASCII characters into 75 octets and a continuation of a blank and 5", () => {
    const folded = foldLine("x".repeat(80)).split("\r\n");
    expect(folded.map((l) => l.length)).toEqual([75, 6]);
    expect(folded[1]).toBe(" xxxxx");
  });

  it.each([
    ["é", 300],
    ["€", 200],
    ["😀", 100],
    ["aé€😀", 60],
  ])("never splits %s and keeps every physical line within 75 octets", (unit, count) => {
    const line = `SUMMARY:${unit.repeat(count)}`;
    const physical = foldLine(line).split("\r\n");
    expect(physical.every((l) => utf8(l) <= 75)).toBe(true);
    expect(physical.slice(1).every((l) => l.startsWith(" "))).toBe(true);
    expect(unfoldLines(physical.join("\r\n"))).toEqual([line]);
  });
});
