import type { ShellService } from "../ports";
import { checkExternalUrl } from "../external-url";
import { invokeNative, withFacility } from "./runtime";

export function createNativeShell(): ShellService {
  // The native side opens only a file the user designated and that was described before.
  const openChosen = async (path: string) => {
    await invokeNative("open_chosen_path", { path });
  };
  return {
    async openExternal(url) {
      checkExternalUrl(url);
      await withFacility("opener", (o) => o.openUrl(url));
    },
    openPath: openChosen,
    revealInFileManager: openChosen,
    downloadsDir: () => withFacility("path", (p) => p.downloadDir()).catch(() => null),
  };
}
