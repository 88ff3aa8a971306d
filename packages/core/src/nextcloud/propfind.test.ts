// @vitest-environment jsdom
// Every case runs through both readers: jsdom gives the XML-parser one its DOMParser.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import {
  decodeHref,
  hrefPath,
  parseMultiStatus,
  parseMultiStatusWithDom,
  parseMultiStatusWithRegex,
  type DavEntry,
} from "./propfind";

const fixture = (name: string) => readFileSync(join(import.meta.dirname, "fixtures", name), "utf8");

const readers: [string, (xml: string) => DavEntry[] | undefined][] = [
  ["xml parser", parseMultiStatusWithDom],
  ["text patterns", parseMultiStatusWithRegex],
];

/** Runs `check` on the answer of each reader, naming the reader in a failure. */
function bothReaders(xml: string, check: (entries: DavEntry[]) => void) {
  for (const [name, read] of readers) {
    const entries = read(xml);
    if (!entries) throw new Error(`${name}: no answer`);
    try {
      check(entries);
    } catch (error) {
      throw new Error(`${name}: ${(error as Error).message}`, { cause: error });
    }
  }
}

const plain = (entries: DavEntry[]) => entries.map((entry) => ({ ...entry, properties: { ...entry.properties } }));

function entry(partial: Partial<DavEntry> & { href: string }): DavEntry {
  return { resourceType: "file", favorite: false, hasPreview: false, properties: {}, ...partial };
}

const LAST = "Tue, 15 Dec 2026 04:41:52 GMT";
const LAST_ISO = "2026-12-15T04:41:52.000Z";

describe("answers recorded from Radicale (default namespace, no prefixes)", () => {
  it("reads the calendar and its events, leaving out what came under 404", () => {
    bothReaders(fixture("radicale-calendar-props.xml"), (entries) => {
      expect(plain(entries)).toEqual([
        entry({
          href: "/alice/travail",
          displayName: "Travail & projets",
          contentType: "text/calendar",
          contentLength: 386,
          lastModified: LAST_ISO,
          etag: "e20b17001922b7d68df794e73e0290b5ccd82ddb5b273b490217c1a41e955198",
          resourceType: "collection",
          properties: {
            displayname: "Travail & projets",
            getetag: '"e20b17001922b7d68df794e73e0290b5ccd82ddb5b273b490217c1a41e955198"',
            getcontenttype: "text/calendar",
            getcontentlength: "386",
            getlastmodified: LAST,
            resourcetype: "",
          },
        }),
        entry({
          href: "/alice/travail/réunion d'été.ics",
          contentType: "text/calendar",
          contentLength: 197,
          lastModified: LAST_ISO,
          etag: "948b6742cf368a8b2df3ae927a47ca1a2a821d503ebedb61a158a36be744724d",
          properties: {
            getetag: '"948b6742cf368a8b2df3ae927a47ca1a2a821d503ebedb61a158a36be744724d"',
            getcontenttype: "text/calendar;charset=utf-8;component=VEVENT",
            getcontentlength: "197",
            getlastmodified: LAST,
            resourcetype: "",
          },
        }),
        entry({
          // An encoded "?" is part of the name.
          href: "/alice/travail/quoi?.ics",
          contentType: "text/calendar",
          contentLength: 195,
          lastModified: LAST_ISO,
          etag: "08b32526b887e63cce9d8485eda094dc4d3e70bf58f7300d68db8d9c2a0ba118",
          properties: {
            getetag: '"08b32526b887e63cce9d8485eda094dc4d3e70bf58f7300d68db8d9c2a0ba118"',
            getcontenttype: "text/calendar;charset=utf-8;component=VEVENT",
            getcontentlength: "195",
            getlastmodified: LAST,
            resourcetype: "",
          },
        }),
      ]);
    });
  });

  it("reads a principal with nested hrefs without taking them for the response's own", () => {
    bothReaders(fixture("radicale-principal-depth1.xml"), (entries) => {
      expect(entries.map((e) => [e.href, e.resourceType])).toEqual([
        ["/alice", "collection"],
        ["/alice/travail", "collection"],
      ]);
      expect(entries[0]!.properties["current-user-principal"]).toBe("/alice/");
      expect(entries[0]!.properties.owner).toBe("/alice/");
      expect(Object.keys(entries[0]!.properties)).not.toContain("collection");
      expect(Object.keys(entries[0]!.properties)).not.toContain("href");
    });
  });
});

describe("answers recorded from Apache mod_dav (D:, lp1:, g0: prefixes)", () => {
  it("reads folders and files with weak tags and lower-case escapes", () => {
    const APACHE_LAST = "2026-12-15T04:42:14.000Z";
    bothReaders(fixture("apache-depth1-named.xml"), (entries) => {
      expect(entries.map(({ properties: _p, ...rest }) => rest)).toEqual([
        { href: "/", contentType: "httpd/unix-directory", lastModified: APACHE_LAST, etag: "1000-662a4c846d26a", resourceType: "collection", favorite: false, hasPreview: false },
        { href: "/Rapport annuel.pdf", contentType: "application/pdf", contentLength: 16, lastModified: APACHE_LAST, etag: "10-662a4c846b5d2", resourceType: "file", favorite: false, hasPreview: false },
        { href: "/Photos d’été", contentType: "httpd/unix-directory", lastModified: APACHE_LAST, etag: "1000-662a4c846f1aa", resourceType: "collection", favorite: false, hasPreview: false },
        { href: "/quoi?.txt", contentType: "text/plain", contentLength: 1, lastModified: APACHE_LAST, etag: "1-662a4c846d26a", resourceType: "file", favorite: false, hasPreview: false },
      ]);
      expect(Object.keys(entries[0]!.properties).sort()).toEqual(["getcontenttype", "getetag", "getlastmodified", "resourcetype"]);
    });
  });

  it("gives the same entries from an allprop answer, lock descriptions as text", () => {
    const dom = parseMultiStatusWithDom(fixture("apache-depth1-allprop.xml"))!;
    const text = parseMultiStatusWithRegex(fixture("apache-depth1-allprop.xml"));
    expect(plain(text)).toEqual(plain(dom));
    expect(dom.map((e) => e.href)).toEqual(["/", "/Rapport annuel.pdf", "/Photos d’été", "/quoi?.txt"]);
    expect(Object.keys(dom[1]!.properties)).toEqual(
      expect.arrayContaining(["supportedlock", "lockdiscovery", "creationdate", "executable"]),
    );
    expect(Object.keys(dom[1]!.properties)).not.toContain("lockentry");
  });
});

const doc = (body: string, prefix = "d:", ns = ' xmlns:d="DAV:"') =>
  `<?xml version="1.0"?><${prefix}multistatus${ns.replace("xmlns:d", prefix ? `xmlns:${prefix.slice(0, -1)}` : "xmlns")}>${body.replace(/\bd:/g, prefix)}</${prefix}multistatus>`;
const response = (href: string, props: string, status = "HTTP/1.1 200 OK") =>
  `<d:response><d:href>${href}</d:href><d:propstat><d:prop>${props}</d:prop><d:status>${status}</d:status></d:propstat></d:response>`;

describe("prefixes mean nothing", () => {
  const body =
    response("/a/", "<d:resourcetype><d:collection/></d:resourcetype><d:displayname>A</d:displayname>") +
    response("/a/b.txt", "<d:resourcetype/><d:getcontentlength>12</d:getcontentlength>");
  it.each(["d:", "D:", "x1:", ""])("prefix %j", (prefix) => {
    const expected = plain(parseMultiStatusWithDom(doc(body))!);
    expect(expected).toHaveLength(2);
    bothReaders(doc(body, prefix), (entries) => expect(plain(entries)).toEqual(expected));
  });
});

describe("typed fields", () => {
  const cases: [string, string, Partial<DavEntry>][] = [
    ["a strong tag", "<d:getetag>\"abc\"</d:getetag>", { etag: "abc" }],
    ["a weak tag", "<d:getetag>W/\"abc\"</d:getetag>", { etag: "abc" }],
    ["a weak tag in lower case", "<d:getetag> w/\"abc\" </d:getetag>", { etag: "abc" }],
    ["a tag of quotes only", "<d:getetag>\"\"</d:getetag>", {}],
    ["a content type with parameters", "<d:getcontenttype>text/plain; charset=utf-8</d:getcontenttype>", { contentType: "text/plain" }],
    ["a content type of parameters only", "<d:getcontenttype>; x=1</d:getcontenttype>", {}],
    ["an HTTP date", "<d:getlastmodified>Wed, 03 Sep 2026 07:12:44 GMT</d:getlastmodified>", { lastModified: "2026-09-03T07:12:44.000Z" }],
    ["a date past its month's end, as the platform reads it", "<d:getlastmodified>Tue, 31 Feb 2026 00:00:00 GMT</d:getlastmodified>", { lastModified: new Date(Date.parse("Tue, 31 Feb 2026 00:00:00 GMT")).toISOString() }],
    ["a leap second, as the platform reads it", "<d:getlastmodified>Thu, 31 Dec 2026 23:59:60 GMT</d:getlastmodified>", { lastModified: new Date(Date.parse("Thu, 31 Dec 2026 23:59:60 GMT")).toISOString() }],
    ["a leap day", "<d:getlastmodified>Thu, 29 Feb 2024 12:00:00 GMT</d:getlastmodified>", { lastModified: "2024-02-29T12:00:00.000Z" }],
    ["29 February of a century that is no leap year, as the platform reads it", "<d:getlastmodified>Mon, 29 Feb 2100 12:00:00 GMT</d:getlastmodified>", { lastModified: new Date(Date.parse("Mon, 29 Feb 2100 12:00:00 GMT")).toISOString() }],
    ["the obsolete RFC 850 form", "<d:getlastmodified>Wednesday, 03-Sep-26 07:12:44 GMT</d:getlastmodified>", { lastModified: "2026-09-03T07:12:44.000Z" }],
    ["an unreadable date", "<d:getlastmodified>hier</d:getlastmodified>", {}],
    ["digits then letters", "<d:getcontentlength> 12abc</d:getcontentlength>", { contentLength: 12 }],
    ["no digit", "<d:getcontentlength>abc</d:getcontentlength>", {}],
    ["a negative size", "<oc:size>-5</oc:size>", {}],
    ["a folder size", "<oc:size>1048576</oc:size>", { size: 1048576 }],
    ["an empty display name", "<d:displayname></d:displayname>", {}],
    ["a display name", "<d:displayname>  Été  </d:displayname>", { displayName: "Été" }],
    ["server identifiers", "<oc:fileid>00000123</oc:fileid><oc:permissions>RGDNVW</oc:permissions>", { fileId: "00000123", permissions: "RGDNVW" }],
    ["flags", "<oc:favorite>1</oc:favorite><nc:has-preview>TRUE</nc:has-preview>", { favorite: true, hasPreview: true }],
    ["yes", "<oc:favorite> Yes </oc:favorite>", { favorite: true }],
    ["false flags", "<oc:favorite>0</oc:favorite><nc:has-preview>no</nc:has-preview>", { favorite: false, hasPreview: false }],
    ["a calendar collection", "<d:resourcetype><cal:calendar/><d:collection/></d:resourcetype>", { resourceType: "collection" }],
    ["an element that only looks like a collection", "<d:resourcetype><d:collections/></d:resourcetype>", { resourceType: "file" }],
  ];
  const ns = ' xmlns:d="DAV:" xmlns:oc="http://owncloud.org/ns" xmlns:nc="http://nextcloud.org/ns" xmlns:cal="urn:ietf:params:xml:ns:caldav"';
  it.each(cases)("%s", (_name, props, expected) => {
    bothReaders(doc(response("/f", props), "d:", ns), (entries) => {
      expect(entries).toHaveLength(1);
      const { properties: _p, href: _h, ...typed } = entries[0]!;
      expect(typed).toEqual({ resourceType: "file", favorite: false, hasPreview: false, ...expected });
    });
  });

  it("keeps an empty property in the map while its typed field stays absent", () => {
    bothReaders(doc(response("/f", "<d:displayname/>")), (entries) => {
      expect(entries[0]!.properties).toEqual({ displayname: "" });
      expect("displayName" in entries[0]!).toBe(false);
    });
  });
});

describe("statuses and propstats", () => {
  const two = (first: string, second: string) =>
    doc(
      `<d:response><d:href>/f</d:href>` +
        `<d:propstat><d:prop><d:displayname>premier</d:displayname></d:prop>${first}</d:propstat>` +
        `<d:propstat><d:prop><d:displayname>second</d:displayname><d:getetag>"e"</d:getetag></d:prop>${second}</d:propstat>` +
        `</d:response>`,
    );
  it.each([
    ["a 404 contributes nothing", "<d:status>HTTP/1.1 404 Not Found</d:status>", "<d:status>HTTP/1.1 200 OK</d:status>", { displayname: "second", getetag: '"e"' }],
    ["the first counted propstat wins", "<d:status>HTTP/1.1 200 OK</d:status>", "<d:status>HTTP/1.1 201 Created</d:status>", { displayname: "premier", getetag: '"e"' }],
    ["a propstat without status counts", "", "<d:status>HTTP/1.1 403 Forbidden</d:status>", { displayname: "premier" }],
    ["an empty status does not count", "<d:status/>", "<d:status>HTTP/1.1 200 OK</d:status>", { displayname: "second", getetag: '"e"' }],
    ["a four-digit code does not count", "<d:status>HTTP/1.1 2000 OK</d:status>", "<d:status>HTTP/1.1 500 Oops</d:status>", {}],
  ])("%s", (_name, first, second, properties) => {
    bothReaders(two(first, second), (entries) => expect({ ...entries[0]!.properties }).toEqual(properties));
  });

  it("skips a response without href and takes the response's own href after its propstats", () => {
    const xml = doc(
      `<d:response><d:propstat><d:prop><d:displayname>x</d:displayname></d:prop></d:propstat></d:response>` +
        `<d:response><d:propstat><d:prop><d:owner><d:href>/owner</d:href></d:owner></d:prop></d:propstat><d:href>/real</d:href></d:response>`,
    );
    bothReaders(xml, (entries) => {
      expect(entries.map((e) => e.href)).toEqual(["/real"]);
      expect(entries[0]!.properties.owner).toBe("/owner");
    });
  });
});

describe("hostile text", () => {
  it.each([
    ["entities", "<d:displayname>A &amp;lt; B &#233;t&#xE9; &quot;q&quot; &apos;</d:displayname>", "A &lt; B été \"q\" '"],
    ["an escaped ampersand reference", "<d:displayname>&#38;lt;</d:displayname>", "&lt;"],
    ["CDATA", "<d:displayname><![CDATA[a <b> &amp; c]]></d:displayname>", "a <b> &amp; c"],
    ["a comment", "<d:displayname>a<!-- <d:x>no</d:x> -->b</d:displayname>", "ab"],
    ["nested markup", "<d:displayname>un <x:b xmlns:x=\"y\">gras</x:b> mot</d:displayname>", "un gras mot"],
  ])("%s", (_name, props, displayName) => {
    bothReaders(doc(response("/f", props)), (entries) => expect(entries[0]!.displayName).toBe(displayName));
  });

  it("keeps a property named like an object member as data", () => {
    bothReaders(doc(response("/f", "<d:__proto__>x</d:__proto__><d:constructor>y</d:constructor>")), (entries) => {
      expect(Object.getOwnPropertyNames(entries[0]!.properties).sort()).toEqual(["__proto__", "constructor"]);
      expect(entries[0]!.properties["__proto__"]).toBe("x");
      expect(({} as Record<string, unknown>).x).toBeUndefined();
    });
  });

  it("leaves as written, in the text reader, a reference that stands for nothing", () => {
    const entries = parseMultiStatusWithRegex(doc(response("/f", "<d:displayname>&#X41; &#x; &amp &#00065;&lt; &nbsp; &#xd800;&amp;</d:displayname>")));
    expect(entries[0]!.displayName).toBe("&#X41; &#x; &amp A< &nbsp; &#xd800;&");
  });

  it("decodes entities in the href", () => {
    bothReaders(doc(response("/a%20b/c&amp;d.txt", "")), (entries) => expect(entries[0]!.href).toBe("/a b/c&d.txt"));
  });
});

describe("documents the XML parser refuses", () => {
  it.each([
    ["not well-formed", `<d:multistatus xmlns:d="DAV:">${response("/a", "<d:displayname>A</d:displayname>")}`, ["/a"]],
    ["another root", `<d:error xmlns:d="DAV:">${response("/a", "")}</d:error>`, ["/a"]],
    ["an HTML page", "<html><body><h1>502 Bad Gateway</h1></body></html>", []],
    ["plain text", "Service Unavailable", []],
    ["an undefined entity", doc(response("/a", "<d:displayname>&nbsp;</d:displayname>")), ["/a"]],
  ])("%s: the fallback answers", (_name, xml, hrefs) => {
    expect(parseMultiStatusWithDom(xml)).toBeUndefined();
    expect(parseMultiStatus(xml).map((e) => e.href)).toEqual(hrefs);
  });

  it("gives an empty list for an empty or missing text", () => {
    expect(parseMultiStatus("")).toEqual([]);
    expect(parseMultiStatus(undefined)).toEqual([]);
    expect(parseMultiStatus(null)).toEqual([]);
    bothReaders(doc(""), (entries) => expect(entries).toEqual([]));
  });

  it("never expands nested entity declarations", () => {
    let dtd = '<!ENTITY l0 "lollollollollol">';
    for (let i = 1; i <= 9; i += 1) dtd += `<!ENTITY l${i} "${`&l${i - 1};`.repeat(10)}">`;
    const xml = `<?xml version="1.0"?><!DOCTYPE d:multistatus [${dtd}]>${doc(response("/a", "<d:displayname>&l9;</d:displayname>")).replace(/^<\?xml[^>]*>/, "")}`;
    const entries = parseMultiStatus(xml);
    expect(entries.map((e) => e.href)).toEqual(["/a"]);
    expect((entries[0]!.displayName ?? "").length).toBeLessThan(1000);
    expect(parseMultiStatusWithRegex(xml)[0]!.displayName).toBe("&l9;");
  });
});

describe("huge documents", () => {
  const many = (n: number) =>
    doc(
      Array.from({ length: n }, (_, i) =>
        response(`/remote.php/dav/files/anne/dossier/fichier%20${i}.txt`, `<d:getcontentlength>${i}</d:getcontentlength><d:getetag>"${i}"</d:getetag><d:resourcetype/>`),
      ).join(""),
    );

  it("reads two thousand entries with both readers alike", () => {
    const xml = many(2_000);
    const dom = parseMultiStatusWithDom(xml)!;
    const text = parseMultiStatusWithRegex(xml);
    expect(dom).toHaveLength(2_000);
    expect(text).toEqual(dom);
    expect(text[1_999]!.href).toBe("/remote.php/dav/files/anne/dossier/fichier 1999.txt");
  });

  // Room for a loaded machine: the time is not what this checks.
  it("reads fifty thousand entries with the fallback", { timeout: 120_000 }, () => {
    const text = parseMultiStatusWithRegex(many(50_000));
    expect(text).toHaveLength(50_000);
    expect(text[49_999]).toMatchObject({ contentLength: 49_999, etag: "49999" });
  });

  // Each hostile shape at a hundredth of its size, then whole: a linear reader takes about a
  // hundred times as long, a quadratic one ten thousand times. Each size is timed by the
  // processor time of this process, its best of several runs, so that other processes on a busy
  // machine neither slow a run nor make one size look slower than the other; the bound leaves
  // room for the collector's share, which grows with the size.
  it.each([
    ["unclosed tags", (n: number) => doc(`<d:response><d:href>/a</d:href><d:propstat><d:prop>${"<d:x>".repeat(10 * n)}</d:prop></d:propstat></d:response>`)],
    ["unclosed responses", (n: number) => doc(`${"<d:response><d:href>/a</d:href>".repeat(5 * n)}`)],
    ["many propstats before the href", (n: number) => doc(`<d:response>${"<d:propstat><d:prop><d:a/></d:prop></d:propstat>".repeat(5 * n)}<d:href>/z</d:href></d:response>`)],
    ["a flood of less-than signs", (n: number) => doc(`<d:response><d:href>${"<".repeat(20 * n)}</d:href></d:response>`)],
    ["unterminated comments", (n: number) => `<d:multistatus>${"<!--".repeat(10 * n)}`],
  ])("stays linear on %s", { timeout: 120_000 }, (_name, build) => {
    const timed = (xml: string) => {
      const started = process.cpuUsage();
      expect(Array.isArray(parseMultiStatusWithRegex(xml))).toBe(true);
      const spent = process.cpuUsage(started);
      return (spent.user + spent.system) / 1000;
    };
    /** The best of `runs` runs, stopping early once one is under `enough`. */
    const best = (xml: string, runs: number, enough = 0) => {
      let least = Infinity;
      for (let run = 0; run < runs && least >= enough; run += 1) least = Math.min(least, timed(xml));
      return least;
    };
    const bound = 2_000 * best(build(100), 7) + 50;
    expect(best(build(10_000), 5, bound)).toBeLessThan(bound);
  });
});

describe("hrefPath and decodeHref", () => {
  it.each([
    ["https://cloud.example/remote.php/dav/files/anne/Mes%20documents/", "/remote.php/dav/files/anne/Mes documents"],
    ["HTTP://cloud.example", "/"],
    ["https://cloud.example?x=1", "/"],
    ["/a/b%3Fc.txt", "/a/b?c.txt"],
    ["/a/b.txt?version=2", "/a/b.txt"],
    ["/a/%E9t%E9%", "/a/%E9t%E9%"],
    ["  /a/  ", "/a"],
    ["/", "/"],
    ["", ""],
  ])("hrefPath(%j) is %j", (href, path) => {
    expect(hrefPath(href)).toBe(path);
  });

  it("decodeHref keeps an href whose escapes are incomplete", () => {
    expect(decodeHref(" /%C3%A9 ")).toBe("/é");
    expect(decodeHref("/a%E9%")).toBe("/a%E9%");
  });

  it("an incomplete escape leaves one entry undecoded, not the whole list empty", () => {
    bothReaders(doc(response("/a%E9%", "") + response("/b%20c", "")), (entries) => {
      expect(entries.map((e) => e.href)).toEqual(["/a%E9%", "/b c"]);
    });
  });
});
