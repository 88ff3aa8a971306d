import { describe, expect, it } from "vitest";
import { applyRanges, excerpt, highlightRanges, matchesAllWords, normalizeForSearch, tokenize } from "./text";

describe("normalizeForSearch", () => {
  it.each([
    ["  L’Œuvre   Éditée  ", "l'oeuvre editee"],
    ["Chantier", "chantier"],
    ["Straße Øster Łódź đak ı", "strasse oster lodz dak i"],
    ["« Guillemets » “anglais” – et — tirets", "« guillemets » \"anglais\" - et - tirets"],
    ["tab\tnew\nline\u00a0nbsp\u2003em\u0085nel", "tab new line nbsp em nel"],
    ["e\u0301te\u0301 décomposé", "ete decompose"],
    ["İstanbul", "istanbul"],
    ["", ""],
    [" \t\n ", ""],
  ])("%j gives %j", (input, folded) => {
    expect(normalizeForSearch(input)).toBe(folded);
  });

  it("tokenize gives the folded words", () => {
    expect(tokenize("  Réunion   d’équipe ")).toEqual(["reunion", "d'equipe"]);
    expect(tokenize("   ")).toEqual([]);
  });
});

describe("matchesAllWords", () => {
  it.each([
    ["Devis_Client_2026-08.pdf", "client devis", true],
    ["Devis_Client_2026-08.pdf", "client facture", false],
    ["Devis_Client_2026-08.pdf", "", true],
    ["Devis_Client_2026-08.pdf", "   ", true],
    ["rapport.pdf", "rapport.pdf", true],
    ["Rapport annuel.PDF", "rapport.pdf", true],
    ["Devis_Client_2026.pdf", "devis-client", true],
    ["Devis_Client_2026.pdf", "devisclient", true],
    ["L’Œuvre complète", "l'oeuvre", true],
    ["Réunion d'équipe", "equipe reunion", true],
    ["Réunion", "réunions", false],
    ["Notes C#", "#", true],
    ["Notes C", "#", false],
  ])("%j with %j: %s", (haystack, needle, expected) => {
    expect(matchesAllWords(haystack, needle)).toBe(expected);
  });
});

describe("highlightRanges", () => {
  it.each([
    ["Les œuvres", "oeuvres", [{ start: 4, end: 10 }]],
    ["Devis devis DEVIS", "devis", [{ start: 0, end: 5 }, { start: 6, end: 11 }, { start: 12, end: 17 }]],
    ["Été", "ete", [{ start: 0, end: 3 }]],
    // Decomposed accents: the range covers the marks that folding removed.
    ["e\u0301te\u0301 x", "ete", [{ start: 0, end: 5 }]],
    ["cafe\u0301", "cafe", [{ start: 0, end: 5 }]],
    // An emoji is never cut in two.
    ["Fête 🎉 ce soir", "🎉", [{ start: 5, end: 7 }]],
    ["x 😀", "😀", [{ start: 2, end: 4 }]],
    // "ß" folds to two units: both matches of "s" share one source character.
    ["ß", "s", [{ start: 0, end: 1 }]],
    ["le  grand   jour", "grand jour", [{ start: 4, end: 16 }]],
    ["jour de grand vent", "grand jour", [{ start: 0, end: 4 }, { start: 8, end: 13 }]],
    ["grandjour", "grand jour", [{ start: 0, end: 9 }]],
    ["rien", "autre", []],
    ["rien", "", []],
    ["", "x", []],
  ])("%j with %j", (text, term, ranges) => {
    expect(highlightRanges(text, term)).toEqual(ranges);
  });
});

describe("excerpt", () => {
  const words = (n: number, from = 0) => Array.from({ length: n }, (_, i) => `mot${i + from}`).join(" ");

  it("flattens a short text without match", () => {
    expect(excerpt("  un\n\ndeux   trois ", "absent")).toBe("un deux trois");
    expect(excerpt(" \n ", "x")).toBe("");
  });

  it("cuts a long text without match at a word", () => {
    const text = words(60);
    const out = excerpt(text, "absent", 20);
    expect(out.endsWith("…")).toBe(true);
    expect(out.length).toBeLessThanOrEqual(41);
    expect(text.startsWith(out.slice(0, -1))).toBe(true);
    expect(text.charAt(out.length - 1)).toBe(" ");
  });

  it("centres on the first match, with ellipses on both cut sides", () => {
    const text = `${words(30)} Facture ${words(30, 100)}`;
    const out = excerpt(text, "facture", 30);
    expect(out.startsWith("…")).toBe(true);
    expect(out.endsWith("…")).toBe(true);
    expect(out).toContain("Facture");
    expect(out).toMatch(/^…mot\d+ /);
    expect(out).toMatch(/ mot\d+…$/);
  });

  it("keeps the beginning when the match is near it", () => {
    expect(excerpt("Facture de septembre", "facture")).toBe("Facture de septembre");
  });

  it("never leaves half of an emoji at a cut", () => {
    const text = `${"😀".repeat(40)}cible${"😀".repeat(40)}`;
    const out = excerpt(text, "cible", 7);
    expect(out).not.toMatch(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/);
    expect(out).toContain("cible");
  });
});

describe("applyRanges", () => {
  it("wraps each range once, in order, ignoring overlaps", () => {
    const text = "Les œuvres d’art";
    expect(applyRanges(text, highlightRanges(text, "oeuvres"), (f) => `[${f}]`)).toBe("Les [œuvres] d’art");
    expect(
      applyRanges("abcdef", [{ start: 4, end: 6 }, { start: 0, end: 2 }, { start: 1, end: 3 }], (f, i) => `<${i}:${f}>`),
    ).toBe("<0:ab><1:c>d<2:ef>");
    expect(applyRanges("abc", [], (f) => f.toUpperCase())).toBe("abc");
  });
});
