import type { DirectEditing } from "./server.mjs";
export const ONLYOFFICE_EDITING: DirectEditing;
export const COLLABORA_ODF_EDITING: DirectEditing;
export const PREVIEW_PNG: Uint8Array;
