import type { FileKind } from "@norvel/types";
import type { IconName } from "./drawings";

export const FILE_KIND_ICONS: Readonly<Record<FileKind, IconName>> = {
  folder: "folder",
  document: "fileText",
  spreadsheet: "fileSpreadsheet",
  presentation: "filePresentation",
  pdf: "filePdf",
  image: "fileImage",
  video: "fileVideo",
  audio: "fileAudio",
  archive: "fileArchive",
  code: "fileCode",
  text: "fileText",
  other: "file",
};

export function iconForFileKind(kind: FileKind): IconName {
  return FILE_KIND_ICONS[kind];
}
