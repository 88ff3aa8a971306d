// @vitest-environment jsdom
// The markup the sanitiser answers. What a real engine then runs or loads is tried in Chromium
// (tests/browser/mail-sanitize.test.ts) and in the program's own view (tests/e2e).
import { afterEach, describe, expect, it, vi } from "vitest";
import { BALISAGE_MAX, ELEMENTS_MAX, assainirCorps, balisageTropLourd, compterImagesDistantes, sanitizeEmailHtml, texteDuBalisage } from "./sanitize";
import { CONSENT_CASE, HOSTILE_CASES } from "./sanitize.hostile";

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
  ])("$name", ({ html, text }) => {
    expect(texteDuBalisage(html)).toBe(text);
  });
});
