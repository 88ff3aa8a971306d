import { describe, expect, it } from "vitest";
import { nomUnique, nomValide } from "./names";

describe("valid names", () => {
  it.each([
    ["Devis n°12.pdf", true],
    ["  Devis.pdf  ", true],
    // The server's file cache keeps 250 bytes of a name.
    ["a".repeat(250), true],
    ["a".repeat(251), false],
    ["é".repeat(125), true],
    ["é".repeat(126), false],
    ["🎉".repeat(62), true],
    ["🎉".repeat(63), false],
    // Its validator's names: its own, those of uploads under way, and control characters.
    [".htaccess", false],
    [".HTAccess", false],
    ["x.htaccess", true],
    ["rapport.pdf.part", false],
    ["Rapport.PART", false],
    ["rapport.part.pdf", true],
    ["film.mp4.filepart", false],
    ["ligne\nsuivante.txt", false],
    ["tab\tulation.txt", false],
    ["nul\u0000.txt", false],
    ["", false],
    ["   ", false],
    [".", false],
    ["..", false],
    [" .. ", false],
    ["...", true],
    ["note:1.txt", false],
    ["a/b", false],
    ["a\\b", false],
    ["a*b", false],
    ["a?b", false],
    ['a"b', false],
    ["a<b", false],
    ["a>b", false],
    ["a|b", false],
  ])("%j is valid: %s", (name, expected) => {
    expect(nomValide(name)).toBe(expected);
  });
});

describe("free names beside homonyms", () => {
  it.each([
    ["a free name is kept, trimmed", " Devis.pdf ", ["Facture.pdf"], "Devis.pdf"],
    ["letter case and accents collide", "Devis.pdf", ["devis.PDF"], "Devis (2).pdf"],
    ["accents collide", "Été.txt", ["ete.txt"], "Été (2).txt"],
    ["the first free rank", "Devis.pdf", ["devis.pdf", "Devis (2).pdf"], "Devis (3).pdf"],
    ["the extension as written", "Photo.JPG", ["photo.jpg"], "Photo (2).JPG"],
    ["no extension", "Chantier", ["chantier"], "Chantier (2)"],
    ["only the last extension", "archive.tar.gz", ["archive.tar.gz"], "archive.tar (2).gz"],
    ["a hidden file has no extension", ".env", [".env"], ".env (2)"],
  ])("%s", (_case, name, existing, expected) => {
    expect(nomUnique(name, existing)).toBe(expected);
  });

  it("falls back to the time when every rank up to 999 is taken", () => {
    const taken = ["a.txt", ...Array.from({ length: 998 }, (_, i) => `a (${i + 2}).txt`)];
    expect(nomUnique("a.txt", taken, () => 1_750_000_000_000)).toBe("a (1750000000000).txt");
    expect(nomUnique("a.txt", taken.slice(0, -1))).toBe("a (999).txt");
  });
});
