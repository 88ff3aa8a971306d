// @norvel/platform: the one place where operating-system differences are declared and where
// the page reaches the shell's facilities.
export type * from "./ports";
export { PLATFORM_IDS, conventionsByPlatform, unknownNativeEnvironment, withNativeLimits } from "./conventions";
export { checkExternalUrl } from "./external-url";
export { identifyPlatform, nativeProbe, readPlatformInfo, resolvePlatform } from "./resolve";
export { createAndroidPlatform, createLinuxPlatform, createMacosPlatform, createWindowsPlatform } from "./profiles";
export { createWebPlatform, type WebPlatformOptions } from "./web";
export {
  CLOSE_REQUESTED_EVENT,
  QUIT_REQUESTED_EVENT,
  TRAY_ACTION_EVENT,
  composeNativePlatform,
  filterExtensions,
  invokeNative,
  isNativeRuntime,
  listenNative,
  notifyReadyToShow,
  onCloseRequested,
  onQuitRequested,
  onTrayAction,
  prepareNativeEvents,
  readableUpdateMessage,
  type DesktopPlatformSetup,
  type NativeSecureStorageSetup,
} from "./native";
export { applyAccelerator } from "./accelerator";
