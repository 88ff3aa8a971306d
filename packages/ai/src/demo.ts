// The demonstration's assistant: the scripted provider alone, behind the real service, tools
// and confirmations, over the demonstration's own container.
import type { Services } from "@norvel/core";
import { DEMO_SCENARIO } from "@norvel/core";
import { createDemoProvider } from "./providers/demo";
import { createProviderRegistry } from "./providers/registry";
import { createAiService, type NorvelAiService } from "./service";
import type { ConversationStore, SettingsStore } from "./store";

export interface DemoAiServiceOptions {
  readonly services: Services;
  readonly store?: ConversationStore;
  /** Absent: the choice of provider is not kept. */
  readonly settings?: SettingsStore;
  readonly delayMs?: number;
  readonly now?: () => number;
  readonly newId?: () => string;
  readonly organizationName?: string;
  readonly maxToolRounds?: number;
}

export function createDemoAiService(options: DemoAiServiceOptions): NorvelAiService {
  const provider = createDemoProvider(options.delayMs !== undefined ? { delayMs: options.delayMs } : {});
  const registry = createProviderRegistry({
    providers: [provider],
    fallbackId: "demo",
    ...(options.settings ? { settings: options.settings } : {}),
  });
  return createAiService({
    services: options.services,
    registry,
    organizationName: options.organizationName ?? DEMO_SCENARIO.organizationName,
    ...(options.store ? { store: options.store } : {}),
    ...(options.now ? { now: options.now } : {}),
    ...(options.newId ? { newId: options.newId } : {}),
    ...(options.maxToolRounds !== undefined ? { maxToolRounds: options.maxToolRounds } : {}),
  });
}
