// Every domain searched at once. Nothing waits for everyone (each domain has its time limit),
// a failing domain does not erase the others (it is listed as degraded), and the caller's
// signal cancels the whole search so that nothing stale comes back.
import { ok, err, type Result, type SearchHit, type SearchQuery, type SearchResults } from "@norvel/types";
import type { SearchProvider, SearchService } from "../ports/search";
import { cancelled } from "../errors";
import { scoreFields } from "../lib/score";
import { normalizeForSearch } from "../lib/text";
import { commandToHit, defaultCommands, searchCommands, type CommandRegistryOptions } from "./actions-provider";

export interface SearchHistory {
  /** Newest first. */
  recent(limit: number): readonly string[];
  remember(text: string): void;
}

export function createMemorySearchHistory(capacity = 12): SearchHistory {
  let entries: string[] = [];
  return {
    recent: (limit) => entries.slice(0, Math.max(0, limit)),
    remember(text) {
      const trimmed = text.trim();
      if (trimmed === "") return;
      const folded = normalizeForSearch(trimmed);
      entries = [trimmed, ...entries.filter((e) => normalizeForSearch(e) !== folded)].slice(0, capacity);
    },
  };
}

export interface FederatedSearchOptions {
  readonly providers: readonly SearchProvider[];
  /** Each domain's time limit. */
  readonly timeoutMs?: number;
  readonly maxHits?: number;
  readonly history?: SearchHistory;
  /** The registry the suggestions draw their commands from. */
  readonly commands?: CommandRegistryOptions;
  readonly now?: () => number;
}

const collator = new Intl.Collator("fr");

function dateValue(hit: SearchHit): number {
  if (!hit.date) return 0;
  const at = Date.parse(hit.date);
  return Number.isNaN(at) ? 0 : at;
}

/** Score first, then the newer, then the title in French order. */
export function compareHits(a: SearchHit, b: SearchHit): number {
  return b.score - a.score || dateValue(b) - dateValue(a) || collator.compare(a.title, b.title);
}

function historyHit(text: string, score: number): SearchHit {
  return {
    id: `history:${text}`,
    domain: "action",
    title: text,
    subtitle: "Recherche récente",
    icon: "clock",
    score,
    target: { module: "home", params: { q: text } },
  };
}

type Outcome = { readonly ok: true; readonly hits: readonly SearchHit[] } | { readonly ok: false };

/**
 * Runs one provider under its own signal: the caller's or the time limit, whichever fires
 * first. A provider that ignores its signal is not awaited past it.
 */
function runProvider(provider: SearchProvider, query: SearchQuery, timeoutMs: number): Promise<Outcome> {
  const controller = new AbortController();
  const parent = query.signal;
  return new Promise<Outcome>((resolve) => {
    let settled = false;
    const finish = (outcome: Outcome) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      parent?.removeEventListener("abort", onParentAbort);
      resolve(outcome);
    };
    // The wait is abandoned: `Domaine « … » interrompu`. Failure and time-out are not told
    // apart, either way the domain has nothing to show and the user must know it.
    const abandon = () => finish({ ok: false });
    const onParentAbort = () => {
      controller.abort(cancelled(`Domaine « ${provider.domain} » interrompu`));
      abandon();
    };
    const timer = setTimeout(() => {
      controller.abort(cancelled(`Domaine « ${provider.domain} » interrompu`));
      abandon();
    }, timeoutMs);
    parent?.addEventListener("abort", onParentAbort, { once: true });
    let pending: Promise<readonly SearchHit[]>;
    try {
      pending = provider.search({ ...query, signal: controller.signal });
    } catch {
      finish({ ok: false });
      return;
    }
    pending.then(
      (hits) => finish(controller.signal.aborted ? { ok: false } : { ok: true, hits }),
      () => finish({ ok: false }),
    );
  });
}

export function createFederatedSearch(options: FederatedSearchOptions): SearchService {
  const timeoutMs = options.timeoutMs ?? 1200;
  const maxHits = options.maxHits ?? 40;
  const history = options.history ?? createMemorySearchHistory();
  const clock = options.now ?? (() => Date.now());

  return {
    async search(query): Promise<Result<SearchResults>> {
      const started = clock();
      const text = query.text.trim();
      if (text === "") return ok({ query: "", hits: [], degraded: [], tookMs: 0 });
      if (query.signal?.aborted) return err(cancelled("Recherche annulée avant son lancement"));

      const wanted = query.domains ? new Set(query.domains) : null;
      const providers = options.providers.filter((p) => wanted === null || wanted.has(p.domain));
      const outcomes = await Promise.all(providers.map((p) => runProvider(p, { ...query, text }, timeoutMs)));
      if (query.signal?.aborted) return err(cancelled("Recherche annulée pendant l’agrégation"));

      const seen = new Set<string>();
      const hits: SearchHit[] = [];
      const degraded: SearchResults["degraded"][number][] = [];
      outcomes.forEach((outcome, index) => {
        const provider = providers[index]!;
        if (!outcome.ok) {
          if (!degraded.includes(provider.domain)) degraded.push(provider.domain);
          return;
        }
        for (const found of outcome.hits) {
          const key = `${found.domain}\u0000${found.id}`;
          if (seen.has(key)) continue;
          seen.add(key);
          hits.push(found);
        }
      });
      hits.sort(compareHits);
      if (hits.length > 0) history.remember(text);
      return ok({
        query: text,
        hits: hits.slice(0, maxHits),
        degraded,
        tookMs: Math.max(0, Math.round(clock() - started)),
      });
    },

    async suggest(text): Promise<Result<readonly SearchHit[]>> {
      const needle = text.trim();
      if (needle === "") {
        const recent = history.recent(4).map((entry) => historyHit(entry, 0.5));
        const commands = defaultCommands(options.commands, 8 - recent.length).map((c) => commandToHit(c, 0.4));
        return ok([...recent, ...commands]);
      }
      const commands = searchCommands(needle, options.commands).map(({ command, score }) => commandToHit(command, score));
      const recent = history
        .recent(8)
        .map((entry) => historyHit(entry, scoreFields([{ text: entry, weight: 0.9 }], needle)))
        .filter((h) => h.score > 0);
      return ok([...commands, ...recent].sort(compareHits).slice(0, 8));
    },
  };
}
