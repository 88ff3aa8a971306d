// Self-update through the shell: the release manifest is checked and the package verified
// against the program's built-in key by the native side; nothing unsigned is installed.
import { invoke } from "./core";
import { listen } from "./event";
import { Resource } from "./resources";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface CheckOptions {
  /** Milliseconds allowed to each request. */
  timeout?: number;
}

interface Found {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}

export const DOWNLOAD_EVENT = "updater://download";

let nextChannel = 1;

interface Payload {
  id?: unknown;
  event?: unknown;
  data?: unknown;
}

function toDownloadEvent(p: Payload): DownloadEvent | null {
  const data = (p.data ?? {}) as Record<string, unknown>;
  if (p.event === "Started")
    return { event: "Started", data: { contentLength: typeof data.contentLength === "number" ? data.contentLength : null } };
  if (p.event === "Progress" && typeof data.chunkLength === "number")
    return { event: "Progress", data: { chunkLength: data.chunkLength } };
  if (p.event === "Finished") return { event: "Finished" };
  return null;
}

export class Update extends Resource {
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | undefined;
  /** The release notes. */
  readonly body: string | undefined;
  readonly rawJson: Record<string, unknown>;

  constructor(found: Found) {
    super(found.rid);
    this.currentVersion = found.currentVersion;
    this.version = found.version;
    this.date = found.date ?? undefined;
    this.body = found.body ?? undefined;
    this.rawJson = found.rawJson;
  }

  download(onEvent?: (e: DownloadEvent) => void): Promise<void> {
    return this.run("download", onEvent);
  }

  /** Installs what `download` fetched; on success the new program replaces this one. */
  install(): Promise<void> {
    return this.run("install");
  }

  downloadAndInstall(onEvent?: (e: DownloadEvent) => void): Promise<void> {
    return this.run("download_and_install", onEvent);
  }

  private async run(cmd: string, onEvent?: (e: DownloadEvent) => void): Promise<void> {
    const channel = nextChannel++;
    const stop = onEvent
      ? await listen<Payload>(DOWNLOAD_EVENT, (e) => {
          if (e.payload?.id !== channel) return;
          const event = toDownloadEvent(e.payload);
          if (event) onEvent(event);
        })
      : () => undefined;
    try {
      await invoke(`plugin:updater|${cmd}`, { rid: this.rid, onEvent: channel });
    } finally {
      stop();
    }
  }
}

/** The newer release the update endpoint offers, or null when the program is up to date. */
export async function check(options?: CheckOptions): Promise<Update | null> {
  const found = await invoke<Found | null>("plugin:updater|check", { ...options });
  return found ? new Update(found) : null;
}

/** Whether this user may replace the running executable; where not, the package manager updates it. */
export async function installable(): Promise<boolean> {
  const answer = await invoke<{ installable?: unknown }>("plugin:updater|installable");
  return answer?.installable !== false;
}
