import { describe, expect, it } from "vitest";
import { mimeOf } from "../../../../../tests/servers/cloud/store.mjs";
import { KIND_PAR_EXTENSION } from "../../storage/file-kind";
import {
  buildFavoritesReportBody,
  buildMimeSearchBody,
  buildPropfindBody,
  buildProppatchBody,
  buildSearchBody,
  mimePatternsForKinds,
  TRASH_PROPS,
} from "./bodies";
import { davBaseName, davParentPath, encodeDavPath, escapeXml, joinDavPath } from "./paths";

const HEAD = '<?xml version="1.0" encoding="UTF-8"?>\n';
const NS = 'xmlns:d="DAV:" xmlns:oc="http://owncloud.org/ns" xmlns:nc="http://nextcloud.org/ns"';
const FILE_PROP_LIST =
  "<d:prop><d:getcontenttype/><d:getcontentlength/><d:getlastmodified/><d:resourcetype/><d:getetag/>" +
  "<oc:fileid/><oc:permissions/><oc:favorite/><oc:size/><oc:owner-id/><oc:share-types/><nc:has-preview/>" +
  "<nc:creation_time/></d:prop>";

describe("paths", () => {
  it.each([
    ["escapeXml", escapeXml(`a&b<c>"d'&amp;`), "a&amp;b&lt;c&gt;&quot;d&apos;&amp;amp;"],
    ["encodeDavPath", encodeDavPath("/files/anne/Chantiers 2026/Devis n°12.pdf"), "/files/anne/Chantiers%202026/Devis%20n%C2%B012.pdf"],
    ["encodeDavPath keeps empty segments", encodeDavPath("/a b//c/"), "/a%20b//c/"],
    ["encodeDavPath of reserved characters", encodeDavPath("/anne@x/100% #1?.txt"), "/anne%40x/100%25%20%231%3F.txt"],
    ["joinDavPath", joinDavPath("/a/", "/b", "c/"), "/a/b/c"],
    ["joinDavPath of nothing", joinDavPath(), "/"],
    ["joinDavPath of empty parts", joinDavPath("", "/"), "/"],
    ["davBaseName", davBaseName("/a/b/c.txt/"), "c.txt"],
    ["davBaseName of the root", davBaseName("/"), ""],
    ["davParentPath", davParentPath("/a/b/c"), "/a/b"],
    ["davParentPath of a top entry", davParentPath("/a"), "/"],
    ["davParentPath of the root", davParentPath("/"), "/"],
  ])("%s", (_name, actual, expected) => {
    expect(actual).toBe(expected);
  });
});

describe("golden bodies", () => {
  it("PROPFIND asks the file properties in order", () => {
    expect(buildPropfindBody()).toBe(`${HEAD}<d:propfind ${NS}>${FILE_PROP_LIST}</d:propfind>`);
  });

  it("PROPFIND of the trash adds the three trash properties last", () => {
    expect(buildPropfindBody(TRASH_PROPS)).toBe(
      `${HEAD}<d:propfind ${NS}>${FILE_PROP_LIST.replace(
        "</d:prop>",
        "<nc:trashbin-filename/><nc:trashbin-original-location/><nc:trashbin-deletion-time/></d:prop>",
      )}</d:propfind>`,
    );
  });

  it("favourites REPORT", () => {
    expect(buildFavoritesReportBody(["d:getetag"])).toBe(
      `${HEAD}<oc:filter-files ${NS}><d:prop><d:getetag/></d:prop>` +
        "<oc:filter-rules><oc:favorite>1</oc:favorite></oc:filter-rules></oc:filter-files>",
    );
  });

  const search = (where: string, order = "", limit = 500) =>
    `${HEAD}<d:searchrequest ${NS}><d:basicsearch><d:select><d:prop><d:getetag/></d:prop></d:select>` +
    "<d:from><d:scope><d:href>/files/anne/R&amp;D%202026</d:href><d:depth>infinity</d:depth></d:scope></d:from>" +
    `<d:where>${where}</d:where>${order}<d:limit><d:nresults>${limit}</d:nresults></d:limit></d:basicsearch></d:searchrequest>`;
  const scope = "/files/anne/R&D%202026";
  const name = (word: string) =>
    `<d:like><d:prop><d:displayname/></d:prop><d:literal>%${word}%</d:literal></d:like>`;
  const mime = (pattern: string) =>
    `<d:like><d:prop><d:getcontenttype/></d:prop><d:literal>${pattern}</d:literal></d:like>`;

  it.each([
    ["one word: one clause, no d:and", ["devis"], name("devis")],
    ["two words in one d:and", ["devis", "client"], `<d:and>${name("devis")}${name("client")}</d:and>`],
    ["words are escaped", ["l'été & co"], name("l&apos;été &amp; co")],
    ["no word, no clause", [], ""],
  ])("SEARCH by name: %s", (_case, words, where) => {
    expect(buildSearchBody({ scope, words, limit: 500, props: ["d:getetag"] })).toBe(search(where));
  });

  it.each([
    ["one pattern", ["image/%"], mime("image/%")],
    ["several patterns in one d:or", ["application/pdf", "text/plain"], `<d:or>${mime("application/pdf")}${mime("text/plain")}</d:or>`],
  ])("SEARCH by type: %s", (_case, mimePatterns, where) => {
    expect(buildMimeSearchBody({ scope, mimePatterns, limit: 42, props: ["d:getetag"] })).toBe(search(where, "", 42));
  });

  it("SEARCH sorted by date asks the server for that order, then by name", () => {
    const orderBy = [
      { prop: "d:getlastmodified", descending: true },
      { prop: "d:displayname", descending: false },
    ];
    expect(buildSearchBody({ scope, words: ["devis"], limit: 500, props: ["d:getetag"], orderBy })).toBe(
      search(
        name("devis"),
        "<d:orderby><d:order><d:prop><d:getlastmodified/></d:prop><d:descending/></d:order>" +
          "<d:order><d:prop><d:displayname/></d:prop><d:ascending/></d:order></d:orderby>",
      ),
    );
  });

  it("SEARCH further down asks from that rank, in the search library's namespace", () => {
    const body = buildMimeSearchBody({ scope, mimePatterns: ["image/%"], limit: 501, offset: 1000, props: ["d:getetag"] });
    expect(body).toContain(`<d:searchrequest ${NS} xmlns:sd="https://github.com/icewind1991/SearchDAV/ns">`);
    expect(body).toContain("<d:limit><d:nresults>501</d:nresults><sd:firstresult>1000</sd:firstresult></d:limit>");
  });

  it("PROPPATCH sets each property with its escaped value", () => {
    expect(buildProppatchBody({ "oc:favorite": "1", "d:displayname": "a<b" })).toBe(
      `${HEAD}<d:propertyupdate ${NS}><d:set><d:prop><oc:favorite>1</oc:favorite>` +
        "<d:displayname>a&lt;b</d:displayname></d:prop></d:set></d:propertyupdate>",
    );
  });
});

describe("MIME patterns per family", () => {
  it.each([
    [["image", "video"], ["image/%", "video/%"]],
    [["text", "pdf", "text"], ["text/plain", "text/markdown", "text/x-rst", "text/x-nfo", "application/pdf"]],
    [["folder", "other"], []],
  ] as const)("%j", (kinds, expected) => {
    expect(mimePatternsForKinds(kinds)).toEqual(expected);
  });

  // The test server stores types as Nextcloud's mimetypemapping.dist.json gives them.
  it("finds every extension of a family by the type the server stores for it", () => {
    const missed: string[] = [];
    for (const [extension, kind] of KIND_PAR_EXTENSION) {
      const stored = mimeOf(`fichier.${extension}`);
      const patterns = mimePatternsForKinds([kind]);
      if (stored === "application/octet-stream" || patterns.length === 0) continue;
      const found = patterns.some((pattern) => pattern === stored || (pattern.endsWith("/%") && stored.startsWith(pattern.slice(0, -1))));
      // A Photoshop file is no image to the server, and none that a gallery could show.
      if (!found && !(extension === "psd" && kind === "image")) missed.push(`${extension} (${kind}): ${stored}`);
    }
    expect(missed).toEqual([]);
    expect(mimePatternsForKinds(["document"])).toContain("text/rtf");
  });

  it("every family at once stays below the server's 100 comparisons", () => {
    const all = ["image", "video", "audio", "pdf", "text", "code", "archive", "document", "spreadsheet", "presentation"] as const;
    expect(mimePatternsForKinds(all).length).toBeLessThanOrEqual(100);
  });
});
