// @vitest-environment jsdom
// The markup the sanitiser answers. What a real engine then runs or loads is tried in Chromium
// (tests/browser/mail-sanitize.test.ts) and in the program's own view (tests/e2e).
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  BALISAGE_MAX,
  BALISAGE_PAR_MORCEAU,
  ELEMENTS_MAX,
  GRAPHEME_MAX,
  PROFONDEUR_MAX,
  TEXTE_MAX,
  assainirCorps,
  balisageTropLourd,
  compterImagesDistantes,
  lectureDuBalisage,
  lectureDuTexte,
  sanitizeEmailHtml,
  type Lecture,
} from "./sanitize";
import { CONSENT_CASE, HOSTILE_CASES } from "./sanitize.hostile";

/** The whole text of a markup reading, read in the largest pieces: what the pieces must add up to. */
function texteDuBalisage(html: string): string {
  let texte = "";
  for (let lecture: Lecture | null = lectureDuBalisage(html); lecture; ) {
    const morceau = lecture(BALISAGE_PAR_MORCEAU);
    texte += morceau.texte;
    lecture = morceau.suite;
  }
  return texte.endsWith("\n") ? texte.slice(0, -1) : texte;
}

describe("sanitizeEmailHtml", () => {
  it.each(HOSTILE_CASES)("$name", ({ html, keeps = [], drops = [] }) => {
    const out = sanitizeEmailHtml(html);
    for (const text of keeps) expect(out).toContain(text);
    for (const text of drops) expect(out.toLowerCase()).not.toContain(text.toLowerCase());
    // Whatever came in, a second pass changes nothing: the output is stable markup.
    expect(sanitizeEmailHtml(out)).toBe(out);
  });

  it("keeps the allowed structure and text, replacing other elements by their children", () => {
    expect(
      sanitizeEmailHtml(`<center><h2>Titre</h2><table><tbody><tr><td colspan="2" width="3">a</td></tr></tbody></table><custom-tag>b</custom-tag></center>`),
    ).toBe(`<h2>Titre</h2><table><tbody><tr><td colspan="2">a</td></tr></tbody></table>b`);
  });

  it("admits remote https images only when asked, and http images never", () => {
    const before = sanitizeEmailHtml(CONSENT_CASE);
    expect(before).not.toContain("tracker");
    const after = sanitizeEmailHtml(CONSENT_CASE, { imagesDistantes: true });
    expect(after).toContain(`src="https://tracker.invalid/https-ok.gif"`);
    expect(after).not.toContain("http-never");
    expect(after).not.toContain("css-never");
    expect(after).not.toContain("srcset");
  });

  it("answers markup that rewrites itself when parsed again as escaped text in a pre", () => {
    // A link that the table's foster parenting nests inside another: serialised, then parsed
    // again, the nesting is undone, so the two passes differ.
    expect(sanitizeEmailHtml(`<a href="https://x.test/"><table><a href="https://y.test/">b &lt;i&gt; &amp;</a></table></a>`)).toBe(
      "<pre>b &lt;i&gt; &amp;</pre>",
    );
  });

  it("counts remote images as received, inlined ones in neither", () => {
    expect(
      compterImagesDistantes(
        `<img src="https://a.test/1.png"><img src=" HTTPS://a.test/2.png"><img src="http://a.test/3.png"><img src="data:image/png;base64,AA=="><img src="cid:x"><img>`,
      ),
    ).toEqual({ affichables: 2, nonChiffrees: 1 });
    expect(compterImagesDistantes("")).toEqual({ affichables: 0, nonChiffrees: 0 });
  });
});

describe("one body on screen", () => {
  afterEach(() => vi.restoreAllMocks());

  it("is parsed once for its markup and its images; only the output is parsed again", () => {
    const parse = vi.spyOn(DOMParser.prototype, "parseFromString");
    const html = `<p>Bonjour <img src="https://a.test/1.png" alt="suivi"><img src="http://a.test/2.png"></p>`;
    const corps = assainirCorps(html);
    expect(corps).toEqual({ html: sanitizeEmailHtml(html), images: compterImagesDistantes(html) });
    parse.mockClear();
    assainirCorps(html);
    expect(parse.mock.calls.map(([text]) => text === html)).toEqual([true, false]);
  });

  it.each([
    { name: "a short body", html: "<p>Bonjour</p>", heavy: false },
    { name: "markup past the bound", html: "<b>x</b>".repeat(BALISAGE_MAX / 8 + 1), heavy: true },
    {
      name: "a short body carrying a large inline picture",
      html: `<p>Photo :</p><img src="data:image/jpeg;base64,${"A".repeat(BALISAGE_MAX + 10)}">`,
      heavy: false,
    },
    // What outside senders sent: small in bytes, heavy in elements or nesting.
    { name: "31,000 small elements in 248 KB", html: "<i>x</i>".repeat(31_000), heavy: true },
    { name: "elements just within the bound", html: "<i>x</i>".repeat(ELEMENTS_MAX), heavy: false },
    { name: "lists nested 300 deep", html: "<div>".repeat(300) + "x" + "</div>".repeat(300), heavy: true },
    { name: "a long newsletter of paragraphs never closed", html: "<p>ligne ".repeat(2_500), heavy: false },
    { name: "10.5 MB of lines starting data:image/ outside any src", html: `<pre>${"data:image/png;base64,AAAA\n".repeat(400_000)}</pre>`, heavy: true },
    { name: "1.9 MB of text in a single block", html: `<pre>${"Une ligne de texte dans un seul bloc.\n".repeat(50_000)}</pre>`, heavy: true },
    { name: "text just within the bound, in paragraphs", html: `<p>${"a".repeat(TEXTE_MAX / 4 - 10)}</p>`.repeat(4), heavy: false },
    { name: "text past the bound, in paragraphs", html: `<p>${"a".repeat(TEXTE_MAX / 4)}</p>`.repeat(5), heavy: true },
    { name: "nesting just within the bound", html: "<div>".repeat(PROFONDEUR_MAX) + "x" + "</div>".repeat(PROFONDEUR_MAX), heavy: false },
    {
      name: "pictures whose data addresses pass the bound together, quoted either way",
      html: `<p>Album</p>${`<img alt="photo" src='data:image/png;base64,${"A".repeat(BALISAGE_MAX / 4)}'><img src=data:image/gif;base64,${"B".repeat(BALISAGE_MAX / 4)}>`.repeat(3)}`,
      heavy: false,
    },
    { name: "a picture cut short inside its tag", html: `<p>a</p><img src="data:image/png;base64,${"A".repeat(BALISAGE_MAX + 10)}`, heavy: false },
    { name: "src=data:image/ written in the text, outside any tag", html: `<pre>${"src=data:image/png;base64,AAAA\n".repeat(80_000)}</pre>`, heavy: true },
    { name: "a data address in another attribute than src", html: `<img alt="data:image/png;base64,${"A".repeat(BALISAGE_MAX)}">`, heavy: true },
    { name: "a data address in the src of a text", html: `<p title="x src=data:image/png">${"a".repeat(BALISAGE_MAX)}</p>`, heavy: true },
  ])("$name is laid out unless its markup is too heavy", ({ html, heavy }) => {
    expect(balisageTropLourd(html)).toBe(heavy);
  });
});

describe("texteDuBalisage", () => {
  it.each([
    { name: "blocks on lines of their own", html: "<div>Un</div><p>Deux<br>Trois</p>Quatre", text: "Un\nDeux\nTrois\nQuatre" },
    { name: "code, styles and comments dropped", html: "A<script>x<y</script><STYLE>p{}</STYLE><!-- c -->B<title>t</title>", text: "AB" },
    { name: "entities decoded, unknown ones kept", html: "&lt;a&gt; &amp; &#233;t&#xE9; &nbsp;&bogus; &#0;", text: "<a> & été \u00a0&bogus; &#0;" },
    { name: "one empty line at most", html: "<p>a</p>\n\n\n   \n<p>b</p>", text: "a\n\nb" },
    { name: "a comment cut short ends the text", html: "a<!-- b <p>c</p>", text: "a" },
    { name: "code cut short ends the text", html: "a<script>b<p>c</p>", text: "a" },
    { name: "a tag cut short ends the text", html: "a<p class='x' b", text: "a" },
    { name: "angle brackets without tags", html: "<<<<" + " ".repeat(100_000) + "x", text: "" },
    // As newsletters write them: a block opened right after words of another.
    { name: "a block after an inline end", html: "<span>à suivre</span><div>Le marché</div>", text: "à suivre\nLe marché" },
    { name: "a heading after words", html: "À lire<b> à suivre</b><h2>Le marché</h2>", text: "À lire à suivre\nLe marché" },
    { name: "a list inside an item", html: "<ul><li>à suivre<ul><li>Le marché</li></ul></li></ul>", text: "à suivre\nLe marché" },
    { name: "a rule between words", html: "à suivre<hr>Le marché", text: "à suivre\nLe marché" },
    { name: "sections side by side", html: "<section>à suivre</section><SECTION class=x>Le marché</section>", text: "à suivre\nLe marché" },
    { name: "nested starts, no empty line", html: "<div><div><table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table></div></div>", text: "a b\nc" },
    { name: "paragraph after paragraph, one line's end", html: "<p>Un</p><p>Deux</p>", text: "Un\nDeux" },
  ])("$name", ({ html, text }) => {
    expect(texteDuBalisage(html)).toBe(text);
  });
});

// Every piece of a reading, with the reading answered each time, to check none changes anything.
function pieces(lecture: Lecture | null, caracteres: number): string[] {
  const out: string[] = [];
  while (lecture) {
    const morceau = lecture(caracteres);
    expect(lecture(caracteres).texte).toBe(morceau.texte);
    out.push(morceau.texte);
    lecture = morceau.suite;
  }
  return out;
}

describe("a heavy body read a piece at a time", () => {
  const corps = [
    "<div>Un</div><p>Deux<br>Trois</p>Quatre",
    "A<script>x<y</script><STYLE>p{}</STYLE><!-- c -->B<title>t</title>",
    "&lt;a&gt; &amp; &#233;t&#xE9; &nbsp;&bogus; &#0; &eacute;&eacute;&#x1F600;",
    "<p>a</p>\n\n\n   \n<p>b</p>\n\n",
    "  <p>  deux   espaces  </p>  <p>\u00e9t\u00e9 \u{1F600}\u{1F600}\u{1F600}</p>  ",
    "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>fin",
    "a<!-- b <p>c</p>",
    "x".repeat(50) + "<i>y</i>".repeat(30) + "\n\n" + "z".repeat(40),
  ];
  it.each([1, 3, 7, 64])("in pieces of %i characters gives the text of one reading", (caracteres) => {
    for (const html of corps) {
      const lus = pieces(lectureDuBalisage(html), caracteres);
      expect(lus.join("")).toBe(texteDuBalisage(html));
      // A piece holds a character reference whole, whatever it was asked for.
      for (const lu of lus) expect(lu.length).toBeLessThanOrEqual(Math.max(caracteres, 10) + 1);
    }
  });

  it("reads a bounded amount of markup for a piece, even when it holds no text", () => {
    const html = "<i></i>".repeat(BALISAGE_PAR_MORCEAU / 3) + "<p>fin</p>";
    const premier = lectureDuBalisage(html)(1000);
    expect(premier.texte).toBe("");
    expect(premier.suite).not.toBeNull();
    expect(pieces(premier.suite, 1000).join("")).toBe("fin");
  });

  it("cuts a text body at line ends, never inside a character", () => {
    const texte = "une ligne\n".repeat(30) + "\u{1F600}".repeat(40) + "\r\nfin";
    for (const caracteres of [1, 5, 16, 33]) {
      const lus = pieces(lectureDuTexte(texte), caracteres);
      expect(lus.join("")).toBe(texte);
      for (const lu of lus) expect(lu).not.toMatch(/^[\udc00-\udfff]|[\ud800-\udbff]$/);
    }
    expect(pieces(lectureDuTexte(texte), 16).slice(0, 3)).toEqual(["une ligne\n", "une ligne\n", "une ligne\n"]);
  });

  // Where a character as seen starts and ends in the whole text: a cut anywhere else splits one.
  const bornes = (texte: string) =>
    new Set([...new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(texte)].map((s) => s.index).concat(texte.length));
  const vus = [
    { nom: "a letter and its combining accents", unite: "e\u0301\u0323", avant: "x" },
    { nom: "a family joined by ZWJ", unite: "\u{1F469}\u200D\u{1F469}\u200D\u{1F467}", avant: "" },
    { nom: "a thumb with its skin tone", unite: "\u{1F44D}\u{1F3FD}", avant: "ab" },
    { nom: "flags paired from the run's start", unite: "\u{1F1EB}\u{1F1F7}", avant: "\u{1F1E9}\u{1F1EA}" },
    { nom: "a keycap", unite: "1\uFE0F\u20E3", avant: "" },
    { nom: "Hangul syllables as jamo", unite: "\u1100\u1161\u11A8", avant: "a" },
    { nom: "a CR LF pair", unite: "\r\n", avant: "z" },
  ];
  it.each(vus)("cuts a line with no line end between the characters as seen: $nom", ({ unite, avant }) => {
    const texte = avant + unite.repeat(40);
    const ici = bornes(texte);
    // Every length from one code unit to past the longest unit puts some cuts inside one.
    for (let caracteres = 1; caracteres <= 12; caracteres += 1) {
      const lus = pieces(lectureDuTexte(texte), caracteres);
      expect(lus.join("")).toBe(texte);
      let fin = 0;
      for (const lu of lus.slice(0, -1)) {
        fin += lu.length;
        expect(ici.has(fin), `cut at ${fin} in pieces of ${caracteres}`).toBe(true);
      }
    }
  });

  it("cuts the markup's text between characters as seen too", () => {
    const html = "<p>" + "e\u0301\u0323\u{1F469}\u200D\u{1F469}\u200D\u{1F467}\u{1F1EB}\u{1F1F7}".repeat(30) + "</p>";
    const texte = texteDuBalisage(html);
    const ici = bornes(texte);
    for (const caracteres of [10, 11, 13, 17]) {
      let fin = 0;
      for (const lu of pieces(lectureDuBalisage(html), caracteres).slice(0, -1)) {
        fin += lu.length;
        expect(ici.has(fin), `cut at ${fin} in pieces of ${caracteres}`).toBe(true);
      }
    }
  });

  it("cuts a stack of marks too long to be one character between code points, and goes on", () => {
    // A base and thousands of accents are one character as seen: kept whole, it would be one piece.
    const texte = "Z" + "\u0301\u{1D167}".repeat(5_000) + " fin";
    const lus = pieces(lectureDuTexte(texte), 100);
    expect(lus.join("")).toBe(texte);
    expect(Math.max(...lus.map((lu) => lu.length))).toBeLessThanOrEqual(100 + GRAPHEME_MAX);
    for (const lu of lus) expect(lu).not.toMatch(/^[\udc00-\udfff]|[\ud800-\udbff]$/);
  });

  it("keeps whole a character longer than the piece asked for", () => {
    const famille = "\u{1F469}\u200D\u{1F469}\u200D\u{1F467}\u200D\u{1F466}";
    expect(pieces(lectureDuTexte(famille + famille + "a"), 3)).toEqual([famille, famille, "a"]);
  });
});
