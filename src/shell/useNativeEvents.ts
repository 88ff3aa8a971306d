// The page side of the shell's two window events, and the unread count sent to the tray. Both
// do nothing outside the shell: in a plain browser the events never come.
import { useEffect, useLayoutEffect } from "react";
import { invokeNative, isNativeRuntime, onCloseRequested, onTrayAction } from "@norvel/platform";

export interface NativeEventHandlers {
  /** The tray menu's item: "new_mail", "new_task", "search"... */
  readonly onTrayAction?: (action: string) => void;
  /** The window was closed; the native side has already hidden it or is quitting. */
  readonly onCloseRequested?: () => void;
}

export function useNativeEvents({ onTrayAction: trayAction, onCloseRequested: closeRequested }: NativeEventHandlers): void {
  // Before paint: with the events loaded at boot, the frame never shows without its listeners.
  useLayoutEffect(() => {
    // The subscriptions settle later; one stopped before that is dropped as it arrives.
    const stops = [trayAction && onTrayAction(trayAction), closeRequested && onCloseRequested(closeRequested)];
    return () => {
      for (const stop of stops) stop?.();
    };
  }, [trayAction, closeRequested]);
}

/** Sends the count to the native side whenever it changes; failures are ignored. */
export function useUnreadBadge(count: number): void {
  useEffect(() => {
    if (!isNativeRuntime()) return;
    const value = Number.isFinite(count) ? Math.max(0, Math.trunc(count)) : 0;
    invokeNative("set_unread_badge", { count: value }).catch(() => undefined);
  }, [count]);
}
