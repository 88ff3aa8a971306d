// The model providers the assistant may talk to, which one is active, and whether each answers.
import { err, ok, type AiProviderInfo, type AiStreamChunk, type Result } from "@norvel/types";
import type { AiRequest } from "@norvel/core";
import { notFound, upstreamUnavailable } from "@norvel/core";
import type { SettingsStore } from "../store";

export interface ManagedAiProvider {
  readonly id: string;
  info(): AiProviderInfo;
  stream(request: AiRequest): AsyncIterable<AiStreamChunk>;
  /** Whether the provider answers. */
  probe?(signal?: AbortSignal): Promise<boolean>;
}

/** Overrides of a provider's defaults. */
export interface ProviderConfig {
  readonly id?: string;
  readonly label?: string;
  readonly model?: string;
}

/** A function with the signature of the platform's fetch. */
export type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;

export const PROVIDER_SETTING_KEY = "ai.provider";

export interface ProviderRegistryOptions {
  readonly providers: readonly ManagedAiProvider[];
  readonly settings?: SettingsStore;
  readonly settingsKey?: string;
  readonly fallbackId?: string;
}

export interface ProviderRegistry {
  list(): AiProviderInfo[];
  ids(): string[];
  get(id: string): ManagedAiProvider | undefined;
  active(): ManagedAiProvider | null;
  activeInfo(): AiProviderInfo | null;
  select(id: string): Promise<Result<void>>;
  restore(signal?: AbortSignal): Promise<Result<void>>;
  probe(id: string, signal?: AbortSignal): Promise<boolean>;
  probeAll(signal?: AbortSignal): Promise<AiProviderInfo[]>;
}

export function createProviderRegistry(options: ProviderRegistryOptions): ProviderRegistry {
  const providers = new Map(options.providers.map((p) => [p.id, p]));
  const key = options.settingsKey ?? PROVIDER_SETTING_KEY;
  const fallbackId = options.fallbackId ?? options.providers[0]?.id ?? "";
  // The answer of each provider's last probe; before any, the provider's own word.
  const reachable = new Map<string, boolean>();
  let activeId = fallbackId;

  const describe = (p: ManagedAiProvider): AiProviderInfo => {
    const info = p.info();
    const probed = reachable.get(p.id);
    return probed === undefined ? info : { ...info, available: probed };
  };

  const probe = async (id: string, signal?: AbortSignal): Promise<boolean> => {
    const provider = providers.get(id);
    if (!provider) return false;
    let answer: boolean;
    try {
      answer = provider.probe ? await provider.probe(signal) : provider.info().available;
    } catch {
      answer = false;
    }
    reachable.set(id, answer);
    return answer;
  };

  const registry: ProviderRegistry = {
    list: () => [...providers.values()].map(describe),
    ids: () => [...providers.keys()],
    get: (id) => providers.get(id),
    active: () => providers.get(activeId) ?? null,
    activeInfo() {
      const p = providers.get(activeId);
      return p ? describe(p) : null;
    },
    async select(id) {
      if (!providers.has(id)) return err(notFound(`Fournisseur inconnu : ${id}`, { userMessage: "Ce fournisseur d’IA n’est pas configuré." }));
      activeId = id;
      await options.settings?.set(key, id);
      return ok();
    },
    async restore(signal) {
      let stored: string | null;
      try {
        stored = (await options.settings?.get(key)) ?? null;
      } catch {
        stored = null;
      }
      await registry.probeAll(signal);
      const usable = (id: string | null): id is string => id !== null && providers.has(id) && reachable.get(id) === true;
      const preferred = [stored, activeId, fallbackId].find(usable);
      if (preferred) {
        activeId = preferred;
        return ok();
      }
      // Any provider that answers, without writing it: the user's choice stays intact.
      const anyone = [...providers.keys()].find((id) => reachable.get(id) === true);
      if (anyone) {
        activeId = anyone;
        return ok();
      }
      activeId = stored !== null && providers.has(stored) ? stored : fallbackId;
      return err(upstreamUnavailable("Aucun fournisseur ne répond", { userMessage: "Aucun fournisseur d’IA ne répond pour le moment." }));
    },
    probe,
    async probeAll(signal) {
      await Promise.all([...providers.keys()].map((id) => probe(id, signal)));
      return registry.list();
    },
  };
  return registry;
}
