// One profile per system: its name, its conventions within the shell's limits and where its
// key-value file lives. Plain data over the shared desktop adapters.
import { conventionsByPlatform, unknownNativeEnvironment, withNativeLimits } from "../conventions";
import { composeNativePlatform, SECURE_STORAGE_FILE } from "../native";
import type { DesktopPlatformId, NativeEnvironment, Platform } from "../ports";

const PROFILES: Readonly<Record<DesktopPlatformId, { label: string; backend: string }>> = {
  windows: { label: "Windows", backend: "Fichier du profil Windows" },
  macos: { label: "macOS", backend: "Fichier du dossier Application Support" },
  linux: { label: "Linux", backend: "Fichier du dossier de configuration (droits du compte)" },
  android: { label: "Android", backend: "Fichier privé de l’application, isolé par Android" },
};

function createDesktopPlatform(id: DesktopPlatformId, env: NativeEnvironment): Platform {
  const { label, backend } = PROFILES[id];
  return composeNativePlatform({
    id,
    label,
    conventions: withNativeLimits(conventionsByPlatform[id], env),
    secureStorage: { file: SECURE_STORAGE_FILE, encrypted: false, backend },
    env,
  });
}

export const createWindowsPlatform = (env: NativeEnvironment = unknownNativeEnvironment) => createDesktopPlatform("windows", env);
export const createMacosPlatform = (env: NativeEnvironment = unknownNativeEnvironment) => createDesktopPlatform("macos", env);
export const createLinuxPlatform = (env: NativeEnvironment = unknownNativeEnvironment) => createDesktopPlatform("linux", env);
export const createAndroidPlatform = (env: NativeEnvironment = unknownNativeEnvironment) => createDesktopPlatform("android", env);
