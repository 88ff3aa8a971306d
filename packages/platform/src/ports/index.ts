// What the page may ask of the system it runs on: plain types, no behaviour. Platform ports
// answer plain values and fail by rejecting with a French message, unlike the domain ports.

export type PlatformId = "windows" | "macos" | "linux" | "android" | "web";

/** Every platform the page knows but the browser. */
export type DesktopPlatformId = Exclude<PlatformId, "web">;

export interface PlatformInfo {
  readonly id: PlatformId;
  /** Shown to the user: "Linux", "Navigateur"... */
  readonly label: string;
  readonly osVersion?: string;
  /** The program's version, "inconnue" when it cannot be known. */
  readonly appVersion: string;
  /** Running inside the native shell. */
  readonly native: boolean;
  /**
   * The folder where the program keeps its settings (window, preferences, local storage) when it
   * cannot write there: nothing set during this run will be kept.
   */
  readonly unwritableSettingsFolder?: string;
}

/** The order of a dialog's buttons, as the kit's dialogs take it. */
export type DialogButtonOrder = "confirm_last" | "confirm_first";

export interface PlatformConventions {
  /** The key that "mod" stands for in accelerators. */
  readonly primaryModifier: "Ctrl" | "Cmd";
  /** `right`: the page draws them; `left`: the system draws them; `none`: there are none. */
  readonly windowControls: "right" | "left" | "none";
  /** Closing the window ends the program in the user's eyes (else it only hides). */
  readonly closeQuitsApp: boolean;
  readonly menuBar: "in_window" | "system";
  readonly dialogButtonOrder: DialogButtonOrder;
  readonly supportsTray: boolean;
  readonly supportsAutostart: boolean;
  readonly supportsGlobalShortcuts: boolean;
  readonly supportsNativeNotifications: boolean;
}

/** What the shell declares of itself. */
export interface NativeEnvironment {
  readonly osVersion?: string;
  readonly appVersion: string;
  readonly supportsTray: boolean;
  readonly supportsAutostart: boolean;
  readonly unwritableSettingsFolder?: string;
}

/** The answer of the `platform_info` command, as the native side writes it. */
export interface NativePlatformInfoPayload {
  readonly os: string;
  readonly os_version: string;
  readonly arch: string;
  readonly app_version: string;
  readonly supports_tray: boolean;
  readonly supports_autostart: boolean;
  readonly unwritable_settings_folder: string | null;
}

/** The shell's report once translated. */
export interface NativeSystemReport {
  readonly os: string;
  readonly osVersion?: string;
  readonly appVersion: string;
  readonly supportsTray: boolean;
  readonly supportsAutostart: boolean;
  readonly unwritableSettingsFolder?: string;
}

/** The source of truth about the system; injectable so that tests need no shell. */
export interface NativeProbe {
  /** Synchronous: running inside the shell. */
  isAvailable(): boolean;
  read(): Promise<NativeSystemReport>;
}

export interface NotificationInput {
  title: string;
  body?: string;
  silent?: boolean;
  /** Where a click should lead. */
  deepLink?: string;
}

export interface NotificationService {
  isPermissionGranted(): Promise<boolean>;
  /** True when granted. */
  requestPermission(): Promise<boolean>;
  notify(input: NotificationInput): Promise<void>;
  setBadgeCount(count: number): Promise<void>;
}

/** A small key-value store for preferences; never for secrets. */
export interface SecureStorage {
  /** The real mechanism, shown to the user. */
  readonly backend: string;
  readonly encrypted: boolean;
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  remove(key: string): Promise<void>;
}

export type Unsubscribe = () => void;

export interface WindowService {
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  hide(): Promise<void>;
  show(): Promise<void>;
  isMaximized(): Promise<boolean>;
  setTitle(title: string): Promise<void>;
  startDragging(): Promise<void>;
  onMaximizeChange(handler: (maximized: boolean) => void): Unsubscribe;
}

export interface ShellService {
  openExternal(url: string): Promise<void>;
  openPath(path: string): Promise<void>;
  revealInFileManager(path: string): Promise<void>;
  downloadsDir(): Promise<string | null>;
}

export interface TrayService {
  readonly available: boolean;
  setTooltip(text: string): Promise<void>;
  setUnreadCount(count: number): Promise<void>;
}

export interface AutostartService {
  readonly available: boolean;
  isEnabled(): Promise<boolean>;
  enable(): Promise<void>;
  disable(): Promise<void>;
}

export interface GlobalShortcutService {
  readonly available: boolean;
  /** Answers the function that unregisters the accelerator. */
  register(accelerator: string, handler: () => void): Unsubscribe;
}

export type UpdateStatus =
  | { readonly kind: "up_to_date" }
  | { readonly kind: "available"; readonly version: string; readonly notes?: string }
  | { readonly kind: "error"; readonly message: string }
  /** `message`: why, when the page has something truer to say than the generic sentence. */
  | { readonly kind: "unsupported"; readonly message?: string };

export type UpdateInstall = { readonly ok: true } | { readonly ok: false; readonly message: string };

export type UpdateProgress = (received: number, total: number | null) => void;

export interface UpdateService {
  readonly available: boolean;
  check(): Promise<UpdateStatus>;
  install(onProgress?: UpdateProgress): Promise<UpdateInstall>;
}

export interface OpenFilesOptions {
  multiple?: boolean;
  /** Extensions (".pdf", "docx"); MIME types are ignored. */
  accept?: readonly string[];
}

export interface SaveFileOptions {
  defaultName?: string;
}

export interface FileDialogService {
  readonly available: boolean;
  openFiles(options?: OpenFilesOptions): Promise<string[]>;
  saveFile(options?: SaveFileOptions): Promise<string | null>;
}

/** The resolved platform, fixed for the page's life. */
export interface Platform {
  readonly info: PlatformInfo;
  readonly conventions: PlatformConventions;
  readonly notifications: NotificationService;
  readonly secureStorage: SecureStorage;
  readonly window: WindowService;
  readonly shell: ShellService;
  readonly tray: TrayService;
  readonly autostart: AutostartService;
  readonly shortcuts: GlobalShortcutService;
  readonly updates: UpdateService;
  readonly dialogs: FileDialogService;
}
