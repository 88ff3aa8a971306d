import { describe, expect, it } from "vitest";
import type { FileKind } from "@norvel/types";
import { extensionOf, fileKindFromMime, formatBytes, isPreviewable, mimeFromExtension, MIME_PAR_EXTENSION } from "./file-kind";

describe("extensionOf", () => {
  it.each([
    ["C:\\Users\\Anne\\Documents\\Rapport.PDF", "pdf"],
    ["/home/anne/archive.tar.gz", "gz"],
    ["  photo.JPG  ", "jpg"],
    [".gitignore", ""],
    ["fin.", ""],
    ["Réunion du 3.septembre 2026", ""],
    ["fichier.abcdefghi", ""],
    ["fichier.abcdefgh", "abcdefgh"],
    ["sans extension", ""],
    ["dossier.d/", ""],
    ["", ""],
  ])("%j gives %j", (name, ext) => {
    expect(extensionOf(name)).toBe(ext);
  });
});

describe("fileKindFromMime", () => {
  const rows: [string | undefined, string | undefined, FileKind][] = [
    ["application/octet-stream", "budget.xlsx", "spreadsheet"],
    ["text/plain", "budget.ods", "spreadsheet"],
    ["httpd/unix-directory", "x", "other"],
    ["inode/directory", "photos.old", "folder"],
    [" Application/X-Directory ; x=1", "a.pdf", "folder"],
    ["image/vnd.dwg", "plan.dwg", "other"],
    ["image/vnd.dwg", "plan", "other"],
    ["image/x-unlisted; q=1", "sans-extension", "image"],
    [undefined, "inconnu.qqq", "other"],
    ["application/pdf", undefined, "pdf"],
    ["TEXT/CSV", "export", "spreadsheet"],
    ["video/ogg", "clip", "video"],
    ["weird", "clip", "other"],
    [undefined, undefined, "other"],
  ];
  it.each(rows)("%j with %j gives %s", (mime, name, kind) => {
    expect(fileKindFromMime(mime, name)).toBe(kind);
  });
});

describe("mimeFromExtension and isPreviewable", () => {
  it("knows the usual extensions", () => {
    expect(MIME_PAR_EXTENSION.get("dxf")).toBe("image/vnd.dxf");
    expect(mimeFromExtension("Notes.MD")).toBe("text/markdown");
    expect(mimeFromExtension("x.yaml")).toBe("application/yaml");
    expect(mimeFromExtension("x.unknown")).toBeUndefined();
    expect(mimeFromExtension(".gitignore")).toBeUndefined();
  });
  it.each([
    ["image", true],
    ["pdf", true],
    ["text", true],
    ["code", true],
    ["video", false],
    ["folder", false],
  ] as [FileKind, boolean][])("%s previewable: %s", (kind, expected) => {
    expect(isPreviewable(kind)).toBe(expected);
  });
});

describe("formatBytes", () => {
  const NB = "\u00a0";
  const group = new Intl.NumberFormat("fr-FR").formatToParts(1000).find((p) => p.type === "group")!.value;
  it.each([
    [0, `0${NB}o`],
    [-5, `0${NB}o`],
    [Number.NaN, `0${NB}o`],
    [Number.POSITIVE_INFINITY, `0${NB}o`],
    [1, `1${NB}o`],
    [1000, `1${group}000${NB}o`],
    [1023, `1${group}023${NB}o`],
    [1536, `1,5${NB}ko`],
    [153_600, `150${NB}ko`],
    [356_352, `348${NB}ko`],
    [1_048_576, `1${NB}Mo`],
    [1.2 * 1024 * 1024, `1,2${NB}Mo`],
    [1023.96 * 1024, `1${NB}Mo`],
    [2 * 1024 ** 4, `2${NB}To`],
    [2048 * 1024 ** 5, `2${group}048${NB}Po`],
  ])("%d gives %j", (size, text) => {
    expect(formatBytes(size)).toBe(text);
  });
  it("uses the narrow no-break space as the fr-FR group separator here", () => {
    expect(group).toBe("\u202f");
  });
});
