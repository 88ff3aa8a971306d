// Self-update through the shell's updater, which checks the package's signature before
// anything is installed. Failures are answered as values with a readable French message.
import type { Update } from "@norvel/shell/updater";
import type { UpdateInstall, UpdateService, UpdateStatus } from "../ports";
import { withFacility } from "./runtime";
import settings from "../../../../native/config/build-settings.json";

/**
 * Only a build that carries an update endpoint and its public key can update itself. Any other
 * build offers nothing: a check that can never succeed would, after a week, leave the silence
 * warning up for good.
 */
export function carriesUpdates(update: { readonly endpoint?: unknown; readonly pubkey?: unknown } | undefined): boolean {
  const filled = (value: unknown) => typeof value === "string" && value.trim() !== "";
  return filled(update?.endpoint) && filled(update?.pubkey);
}

const BUILD_CARRIES_UPDATES = carriesUpdates((settings as { update?: { endpoint?: unknown; pubkey?: unknown } }).update);
/** A build without an update channel: its package manager updates it. */
export const PACKAGED_BUILD_TEXT = "Cette version de NorvelSuite est mise à jour par le gestionnaire de paquets de votre système.";
/** A copy the user may not replace (installed under a system prefix). */
export const MANAGED_COPY_TEXT =
  "Cette copie de NorvelSuite est installée dans un dossier du système : c’est le gestionnaire de paquets du système qui la met à jour.";

const SIGNATURE_TEXT =
  "La signature de la mise à jour ne correspond pas. Rien n’a été installé : prévenez votre administrateur avant de réessayer.";
const UNREACHABLE_TEXT = "Le serveur de mise à jour ne répond pas. Réessayez plus tard.";
const NOTHING_FOUND_TEXT = "Aucune mise à jour n’a été trouvée. Cherchez-en une d’abord.";

// "curl" is the shell's HTTP client: its texts name it when a transfer fails.
const UNREACHABLE = /network|connect|dns|timed? ?out|curl/i;

function failureText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  return typeof reason === "string" ? reason : String(reason);
}

/** The sentence shown for an update failure. */
export function readableUpdateMessage(reason: unknown): string {
  const text = failureText(reason);
  if (/signature/i.test(text)) return SIGNATURE_TEXT;
  if (UNREACHABLE.test(text)) return UNREACHABLE_TEXT;
  return text;
}

export function createNativeUpdates(available: boolean = BUILD_CARRIES_UPDATES): UpdateService {
  if (!available) {
    return {
      available: false,
      check: async () => ({ kind: "unsupported", message: PACKAGED_BUILD_TEXT }),
      install: async () => ({ ok: false, message: PACKAGED_BUILD_TEXT }),
    };
  }
  let kept: Update | null = null;
  // Asked once: where the program lives does not change while it runs. A shell that cannot
  // tell lets the check go on; its installation refuses a folder the user may not write.
  let mayReplace: Promise<boolean> | undefined;
  const replaceable = () => (mayReplace ??= withFacility("updater", (u) => u.installable()).catch(() => true));
  const forget = () => {
    kept?.close().catch(() => undefined);
    kept = null;
  };
  return {
    available: true,
    async check(): Promise<UpdateStatus> {
      if (!(await replaceable())) {
        forget();
        return { kind: "unsupported", message: MANAGED_COPY_TEXT };
      }
      try {
        const found = await withFacility("updater", (u) => u.check());
        forget();
        if (!found) return { kind: "up_to_date" };
        kept = found;
        return found.body ? { kind: "available", version: found.version, notes: found.body } : { kind: "available", version: found.version };
      } catch (reason) {
        forget();
        return { kind: "error", message: readableUpdateMessage(reason) };
      }
    },
    async install(onProgress): Promise<UpdateInstall> {
      if (!(await replaceable())) return { ok: false, message: MANAGED_COPY_TEXT };
      const update = kept;
      if (!update) return { ok: false, message: NOTHING_FOUND_TEXT };
      let received = 0;
      let total: number | null = null;
      try {
        await withFacility("updater", () =>
          update.downloadAndInstall((event) => {
            if (event.event === "Started") {
              total = event.data.contentLength;
              received = 0;
            } else if (event.event === "Progress") {
              received += event.data.chunkLength;
            }
            onProgress?.(received, total);
          }),
        );
        await withFacility("process", (p) => p.relaunch());
        return { ok: true };
      } catch (reason) {
        return { ok: false, message: readableUpdateMessage(reason) };
      }
    },
  };
}
