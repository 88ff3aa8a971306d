// File families and French sizes. The name decides over the announced MIME type, because
// servers often send "application/octet-stream", or "text/plain" for a spreadsheet.
import type { FileKind } from "@norvel/types";

const EXTENSION_PLAUSIBLE = /^[a-z0-9]{1,8}$/;

export function extensionOf(name: string): string {
  const trimmed = name.trim();
  const last = trimmed.slice(Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\")) + 1).trim();
  const dot = last.lastIndexOf(".");
  if (dot <= 0 || dot === last.length - 1) return "";
  const ext = last.slice(dot + 1).toLowerCase();
  return EXTENSION_PLAUSIBLE.test(ext) ? ext : "";
}

function table(rows: Readonly<Partial<Record<FileKind, readonly string[]>>>): ReadonlyMap<string, FileKind> {
  const map = new Map<string, FileKind>();
  for (const [kind, keys] of Object.entries(rows) as [FileKind, readonly string[]][]) {
    for (const key of keys) map.set(key, kind);
  }
  return map;
}

export const KIND_PAR_EXTENSION = table({
  document: ["doc", "docx", "docm", "dot", "dotx", "odt", "ott", "rtf", "pages", "wpd"],
  spreadsheet: ["xls", "xlsx", "xlsm", "xlt", "ods", "csv", "tsv", "numbers"],
  presentation: ["ppt", "pptx", "pps", "ppsx", "odp", "key"],
  pdf: ["pdf"],
  image: ["jpg", "jpeg", "jpe", "png", "gif", "webp", "bmp", "tif", "tiff", "svg", "heic", "heif", "avif", "ico", "psd"],
  video: ["mp4", "m4v", "mov", "avi", "mkv", "webm", "wmv", "mpg", "mpeg"],
  audio: ["mp3", "wav", "flac", "aac", "ogg", "oga", "m4a", "wma", "aiff", "opus"],
  archive: ["zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz", "iso"],
  text: ["txt", "md", "markdown", "log", "rst", "nfo"],
  code: [
    "ts", "tsx", "js", "jsx", "mjs", "cjs", "json", "html", "htm", "css", "scss", "less", "py", "rs", "go",
    "java", "kt", "swift", "c", "h", "cpp", "hpp", "cs", "php", "rb", "sh", "ps1", "bat", "sql", "xml",
    "yml", "yaml", "toml", "ini",
  ],
});

/**
 * The office formats' media types, shared with the cloud search's patterns for each family: the
 * types the server stores for the extensions of each family (Nextcloud's
 * resources/config/mimetypemapping.dist.json), since a search by type finds only those.
 */
export const OFFICE_MEDIA_TYPES = {
  document: [
    "application/msword",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    "application/vnd.oasis.opendocument.text",
    "text/rtf",
    "application/vnd.ms-word.document.macroEnabled.12",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.template",
    "application/vnd.oasis.opendocument.text-template",
    "application/x-iwork-pages-sffpages",
    "application/vnd.wordperfect",
  ],
  spreadsheet: [
    "application/vnd.ms-excel",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "application/vnd.oasis.opendocument.spreadsheet",
    "text/csv",
    "application/vnd.ms-excel.sheet.macroEnabled.12",
    "application/x-iwork-numbers-sffnumbers",
  ],
  presentation: [
    "application/vnd.ms-powerpoint",
    "application/vnd.openxmlformats-officedocument.presentationml.presentation",
    "application/vnd.oasis.opendocument.presentation",
    "application/vnd.openxmlformats-officedocument.presentationml.slideshow",
    "application/x-iwork-keynote-sffkey",
  ],
} as const satisfies Partial<Record<FileKind, readonly string[]>>;

export const KIND_PAR_MIME = table({
  folder: ["inode/directory", "application/x-directory"],
  pdf: ["application/pdf"],
  // Other servers and older files say "application/rtf".
  document: [...OFFICE_MEDIA_TYPES.document, "application/rtf"],
  spreadsheet: [...OFFICE_MEDIA_TYPES.spreadsheet, "text/tab-separated-values"],
  presentation: OFFICE_MEDIA_TYPES.presentation,
  archive: [
    "application/zip",
    "application/x-7z-compressed",
    "application/vnd.rar",
    "application/x-rar-compressed",
    "application/gzip",
    "application/x-tar",
    "application/x-bzip2",
  ],
  text: ["text/plain", "text/markdown"],
  code: ["text/html", "text/css", "text/javascript", "application/json", "application/xml", "text/xml", "application/sql"],
  // Drawing files announce an image type that no image viewer opens.
  other: ["image/vnd.dwg", "image/vnd.dxf", "application/acad"],
});

const KIND_PAR_FAMILLE: ReadonlyMap<string, FileKind> = new Map<string, FileKind>([
  ["image", "image"],
  ["video", "video"],
  ["audio", "audio"],
  ["text", "text"],
]);

export const MIME_PAR_EXTENSION: ReadonlyMap<string, string> = new Map([
  ["pdf", "application/pdf"],
  ["doc", "application/msword"],
  ["docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"],
  ["odt", "application/vnd.oasis.opendocument.text"],
  ["rtf", "text/rtf"],
  ["xls", "application/vnd.ms-excel"],
  ["xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"],
  ["ods", "application/vnd.oasis.opendocument.spreadsheet"],
  ["csv", "text/csv"],
  ["ppt", "application/vnd.ms-powerpoint"],
  ["pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"],
  ["odp", "application/vnd.oasis.opendocument.presentation"],
  ["jpg", "image/jpeg"],
  ["jpeg", "image/jpeg"],
  ["png", "image/png"],
  ["gif", "image/gif"],
  ["webp", "image/webp"],
  ["tif", "image/tiff"],
  ["tiff", "image/tiff"],
  ["svg", "image/svg+xml"],
  ["heic", "image/heic"],
  ["mp4", "video/mp4"],
  ["mov", "video/quicktime"],
  ["webm", "video/webm"],
  ["mkv", "video/x-matroska"],
  ["mp3", "audio/mpeg"],
  ["wav", "audio/wav"],
  ["m4a", "audio/mp4"],
  ["zip", "application/zip"],
  ["7z", "application/x-7z-compressed"],
  ["rar", "application/vnd.rar"],
  ["gz", "application/gzip"],
  ["tar", "application/x-tar"],
  ["txt", "text/plain"],
  ["log", "text/plain"],
  ["md", "text/markdown"],
  ["json", "application/json"],
  ["html", "text/html"],
  ["css", "text/css"],
  ["js", "text/javascript"],
  ["xml", "application/xml"],
  ["yml", "application/yaml"],
  ["yaml", "application/yaml"],
  ["sql", "application/sql"],
  ["dwg", "image/vnd.dwg"],
  ["dxf", "image/vnd.dxf"],
]);

export function fileKindFromMime(mime?: string | null, name?: string | null): FileKind {
  const lowered = (mime ?? "").trim().toLowerCase();
  const semicolon = lowered.indexOf(";");
  const type = (semicolon < 0 ? lowered : lowered.slice(0, semicolon)).trim();
  const exact = KIND_PAR_MIME.get(type);
  if (exact === "folder") return "folder";
  const byName = KIND_PAR_EXTENSION.get(extensionOf(name ?? ""));
  if (byName) return byName;
  if (exact) return exact;
  const slash = type.indexOf("/");
  if (slash < 0) return "other";
  return KIND_PAR_FAMILLE.get(type.slice(0, slash)) ?? "other";
}

export function mimeFromExtension(name: string): string | undefined {
  return MIME_PAR_EXTENSION.get(extensionOf(name));
}

export const FAMILLES_PREVISUALISABLES: ReadonlySet<FileKind> = new Set<FileKind>(["image", "pdf", "text", "code"]);

export function isPreviewable(kind: FileKind): boolean {
  return FAMILLES_PREVISUALISABLES.has(kind);
}

const UNITS = ["o", "ko", "Mo", "Go", "To", "Po"] as const;
const NBSP = "\u00a0";

function decimalsFor(unit: number, value: number): number {
  return unit === 0 || value >= 100 ? 0 : 1;
}

function rounded(value: number, decimals: number): number {
  const scale = 10 ** decimals;
  return Math.round(value * scale) / scale;
}

// A list formats a size per row, and building a number format costs the web view far more than
// using one: one per locale and number of decimals.
const numberFormats = new Map<string, Intl.NumberFormat>();
function numberFormat(locale: string, decimals: number): Intl.NumberFormat {
  const key = `${locale}|${decimals}`;
  let format = numberFormats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(locale, { minimumFractionDigits: 0, maximumFractionDigits: decimals });
    numberFormats.set(key, format);
  }
  return format;
}

/** Base 1024 with the French unit labels that the system and hosting services show. */
export function formatBytes(size: number, locale = "fr-FR"): string {
  if (!Number.isFinite(size) || size <= 0) return `0${NBSP}o`;
  let value = size;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  let decimals = decimalsFor(unit, value);
  // 1023.96 ko rounds to 1024: show 1 Mo, never "1 024 ko".
  if (rounded(value, decimals) >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
    decimals = decimalsFor(unit, value);
  }
  const text = numberFormat(locale, decimals).format(value);
  return `${text}${NBSP}${UNITS[unit]}`;
}
