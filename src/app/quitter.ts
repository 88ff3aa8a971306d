// The page's answer when the user asks the program to quit: at once when nothing on screen would
// be lost, else once the screen's question is answered. "retenu" tells the native side that a
// question is on screen, so that it waits for the user rather than quitting anyway.
import { invokeNative, onQuitRequested, type Unsubscribe } from "@norvel/platform";
import { sousGarde } from "./navigation";

export function repondreAuxDemandesDeQuitter(): Unsubscribe {
  return onQuitRequested(() => {
    let parti = false;
    sousGarde(() => {
      parti = true;
      void invokeNative("quitter", { retenu: false }).catch(() => undefined);
    });
    if (!parti) void invokeNative("quitter", { retenu: true }).catch(() => undefined);
  });
}
