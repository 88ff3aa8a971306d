// @vitest-environment jsdom
// The markup the sanitiser answers. What a real engine then runs or loads is tried in Chromium
// (tests/browser/mail-sanitize.test.ts) and in the program's own view (tests/e2e).
import { describe, expect, it } from "vitest";
import { compterImagesDistantes, sanitizeEmailHtml } from "./sanitize";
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
