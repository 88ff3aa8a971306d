// @vitest-environment jsdom
// Generated answers: any text gives a list and never a throw; a well-formed answer built from
// a known model reads back as that model through both readers.
import { describe, expect, it } from "vitest";
import { multiStatusReader, parseMultiStatus, parseMultiStatusWithDom, parseMultiStatusWithRegex, type DavEntry } from "./propfind";

function generator(seed: number) {
  let state = seed >>> 0;
  const next = () => (state = (Math.imul(state, 1664525) + 1013904223) >>> 0) / 2 ** 32;
  const int = (n: number) => Math.floor(next() * n);
  const pick = <T>(items: readonly T[]): T => items[int(items.length)]!;
  return { next, int, pick };
}

const escapeXml = (text: string) =>
  text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

const NAME_PIECES = ["a", "é", "Z", " ", "?", "#", "%", "&", "<", "'", "😀", "ß", "-", "_", "1"];

describe("generated well-formed answers", () => {
  it("read back as their model through both readers", () => {
    for (let seed = 1; seed <= 300; seed += 1) {
      const g = generator(seed);
      const prefix = g.pick(["d:", "D:", "x1:", ""]);
      const p = (name: string) => `${prefix}${name}`;
      const expected: { href: string; displayName?: string; contentLength?: number; etag?: string; collection: boolean }[] = [];
      let body = "";
      for (let r = 0; r < g.int(6); r += 1) {
        const name = Array.from({ length: 1 + g.int(8) }, () => g.pick(NAME_PIECES)).join("");
        const collection = g.next() < 0.4;
        const displayName = g.next() < 0.7 ? name.trim() || undefined : undefined;
        const contentLength = g.next() < 0.6 ? g.int(1e9) : undefined;
        const etag = g.next() < 0.7 ? `${g.int(1e6).toString(16)}` : undefined;
        const href = `/dav/${encodeURIComponent(name)}${collection ? "/" : ""}`;
        expected.push({ href: `/dav/${name}`.replace(/(.)\/$/, "$1"), displayName, contentLength, etag, collection });
        const props = [
          collection ? `<${p("resourcetype")}><${p("collection")}/></${p("resourcetype")}>` : `<${p("resourcetype")}/>`,
          displayName !== undefined ? `<${p("displayname")}>${escapeXml(displayName)}</${p("displayname")}>` : "",
          contentLength !== undefined ? `<${p("getcontentlength")}>${contentLength}</${p("getcontentlength")}>` : "",
          etag !== undefined ? `<${p("getetag")}>${g.pick(["", "W/"])}"${etag}"</${p("getetag")}>` : "",
        ];
        const missing = g.next() < 0.5
          ? `<${p("propstat")}><${p("prop")}><${p("displayname")}>faux</${p("displayname")}><oc:fileid/></${p("prop")}><${p("status")}>HTTP/1.1 404 Not Found</${p("status")}></${p("propstat")}>`
          : "";
        const ok = `<${p("propstat")}><${p("prop")}>${props.join(g.pick(["", "\n  "]))}</${p("prop")}><${p("status")}>HTTP/1.1 200 OK</${p("status")}></${p("propstat")}>`;
        body += `<${p("response")}><${p("href")}>${escapeXml(href)}</${p("href")}>${g.next() < 0.5 ? missing + ok : ok + missing}</${p("response")}>`;
      }
      const xmlns = prefix ? `xmlns:${prefix.slice(0, -1)}="DAV:"` : 'xmlns="DAV:"';
      const xml = `<?xml version="1.0" encoding="utf-8"?><${p("multistatus")} ${xmlns} xmlns:oc="http://owncloud.org/ns">${body}</${p("multistatus")}>`;

      const dom = parseMultiStatusWithDom(xml);
      const text = parseMultiStatusWithRegex(xml);
      const summary = (entries: DavEntry[]) =>
        entries.map((e) => ({
          href: e.href,
          displayName: e.displayName,
          contentLength: e.contentLength,
          etag: e.etag,
          collection: e.resourceType === "collection",
        }));
      expect(dom, `seed ${seed}`).toBeDefined();
      expect(summary(dom!), `seed ${seed}`).toEqual(expected);
      expect(text.map((e) => ({ ...e, properties: { ...e.properties } })), `seed ${seed}`).toEqual(
        dom!.map((e) => ({ ...e, properties: { ...e.properties } })),
      );
    }
  });
});

/** The text fed in pieces cut at random places, as it comes from the network. */
function readInPieces(xml: string, g: ReturnType<typeof generator>, batch: number): DavEntry[] {
  const reader = multiStatusReader(undefined, batch);
  for (let at = 0; at < xml.length; ) {
    const next = Math.min(xml.length, at + 1 + g.int(g.pick([3, 20, 200])));
    reader.feed(xml.slice(at, next));
    at = next;
  }
  return reader.finish(xml);
}

const comparable = (entries: DavEntry[]) => entries.map((e) => ({ ...e, properties: Object.entries(e.properties) }));

describe("any text", () => {
  const FRAGMENTS = [
    "<d:multistatus xmlns:d=\"DAV:\">", "</d:multistatus>", "<d:response>", "</d:response>", "<response>",
    "<d:href>", "</d:href>", "/a%E9%", "%20", "?", "<d:propstat>", "</d:propstat>", "<d:prop>", "</d:prop>",
    "<d:status>HTTP/1.1 200 OK</d:status>", "<d:status>HTTP/1.1 404 x</d:status>", "<d:getetag>W/\"x\"</d:getetag>",
    "<d:resourcetype><d:collection/></d:resourcetype>", "<d:getlastmodified>", "Wed, 03 Sep 2026 07:12:44 GMT",
    "<d:getcontentlength>", "99999999999999999999999", "&amp;", "&#0;", "&#x110000;", "&#xD800;", "&lt;", "&",
    "<![CDATA[", "]]>", "<!--", "-->", "<!DOCTYPE x [", "]>", "<?pi", "?>", "<", ">", "/>", "\u0000", "😀", "\ud800",
    "<x:__proto__>", "</x:__proto__>", " ", "\n",
  ];
  it("read as it arrives, in pieces cut anywhere, gives what the whole text gives", () => {
    const g = generator(11);
    const answer = `<d:multistatus xmlns:d="DAV:">${Array.from({ length: 40 }, (_, i) =>
      `<d:response><d:href>/f%20${i}</d:href><d:propstat><d:prop><d:getetag>&quot;${i}&quot;</d:getetag><!-- x --><d:resourcetype>${i % 3 ? "" : "<d:collection/>"}</d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>`,
    ).join("")}</d:multistatus>`;
    for (let round = 0; round < 3000; round += 1) {
      const xml = round % 10 === 0 ? answer : Array.from({ length: g.int(60) }, () => g.pick(FRAGMENTS)).join("");
      for (const batch of [1, 50]) {
        expect(comparable(readInPieces(xml, g, batch)), xml).toEqual(comparable(parseMultiStatusWithRegex(xml)));
      }
    }
    // Fed nothing, as by a client that does not stream, or fed another text: the text given is read whole.
    expect(multiStatusReader().finish(answer)).toHaveLength(40);
    const other = multiStatusReader(undefined, 1);
    other.feed(answer.slice(0, 500));
    expect(other.finish(answer)).toHaveLength(40);
  });

  it("gives a list of well-typed entries, never a throw", () => {
    const g = generator(7);
    for (let round = 0; round < 3000; round += 1) {
      const xml = Array.from({ length: g.int(40) }, () => g.pick(FRAGMENTS)).join("");
      for (const read of [parseMultiStatus, parseMultiStatusWithRegex, (x: string) => parseMultiStatusWithDom(x) ?? []]) {
        let entries: DavEntry[] = [];
        expect(() => (entries = read(xml)), xml).not.toThrow();
        for (const entry of entries) {
          expect(typeof entry.href).toBe("string");
          expect(["collection", "file"]).toContain(entry.resourceType);
          if (entry.lastModified !== undefined) expect(entry.lastModified).toMatch(/Z$/);
          if (entry.contentLength !== undefined) expect(Number.isFinite(entry.contentLength)).toBe(true);
        }
      }
    }
  });
});
