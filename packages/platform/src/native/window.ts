import type { ShellWindow } from "@norvel/shell/window";
import type { WindowService } from "../ports";
import { invokeNative, isNativeRuntime, stopAtOnce, withFacility } from "./runtime";

export function createNativeWindow(options: { closeQuitsApp: boolean }): WindowService {
  const current = <T>(use: (w: ShellWindow) => Promise<T>) =>
    withFacility("window", (facility) => use(facility.getCurrentWindow()));
  return {
    minimize: () => current((w) => w.minimize()),
    toggleMaximize: () => current((w) => w.toggleMaximize()),
    // The native side decides what a close does: hide to the tray when there is one, else quit.
    close: () => current((w) => (options.closeQuitsApp ? w.close() : w.hide())),
    hide: () => current((w) => w.hide()),
    // Shows, unminimises and focuses in one gesture.
    show: async () => {
      await invokeNative("focus_main_window");
    },
    isMaximized: () => current((w) => w.isMaximized()),
    setTitle: (title) => current((w) => w.setTitle(title)),
    startDragging: () => current((w) => w.startDragging()),
    onMaximizeChange(handler) {
      if (!isNativeRuntime()) return () => undefined;
      // The shell emits no event for maximising: every resize is a chance that it changed.
      return stopAtOnce(() =>
        current(async (w) =>
          w.onResized(() => {
            w.isMaximized().then(handler, () => undefined);
          }),
        ),
      );
    },
  };
}
