import type { FileDialogService } from "../ports";
import { invokeNative, withFacility } from "./runtime";

/**
 * The extensions a native picker can filter by: trimmed, one leading dot removed; empty entries
 * and MIME types ("image/png") dropped. An empty list means no filter.
 */
export function filterExtensions(accept: readonly string[] | undefined): string[] {
  return (accept ?? [])
    .map((entry) => entry.trim().replace(/^\./, ""))
    .filter((entry) => entry !== "" && !entry.includes("/"));
}

function pathList(answer: unknown): string[] {
  if (typeof answer === "string") return [answer];
  if (Array.isArray(answer)) return answer.filter((p): p is string => typeof p === "string");
  return [];
}

export function createNativeDialogs(): FileDialogService {
  return {
    available: true,
    // The native side opens the picker and registers the chosen paths as readable: the page
    // can only designate files the user chose.
    async openFiles(options) {
      const answer = await invokeNative("choisir_fichiers", {
        multiple: options?.multiple === true,
        extensions: filterExtensions(options?.accept),
      });
      return pathList(answer);
    },
    saveFile: (options) =>
      withFacility("dialog", (d) => d.save(options?.defaultName !== undefined ? { defaultPath: options.defaultName } : {})),
  };
}
