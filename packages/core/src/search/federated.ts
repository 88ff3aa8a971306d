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
  /** How much longer a late domain is listened to for a caller that wants late answers. */
  readonly lateLimitMs?: number;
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

type Outcome =
  | { readonly ok: true; readonly hits: readonly SearchHit[] }
  | { readonly ok: false; readonly late?: Promise<readonly SearchHit[] | null> };

/**
 * Runs one provider under its own signal: the caller's or the time limit, whichever fires
 * first. A provider that ignores its signal is not awaited past it. With `lateMs`, the time limit
 * gives the domain up for this answer without stopping it: its answer within `lateMs` more comes
 * as `late` (null if it fails, is stopped or stays silent).
 */
function runProvider(provider: SearchProvider, query: SearchQuery, timeoutMs: number, lateMs?: number): Promise<Outcome> {
  const controller = new AbortController();
  const parent = query.signal;
  const stop = () => controller.abort(cancelled(`Domaine « ${provider.domain} » interrompu`));
  return new Promise<Outcome>((resolve) => {
    let settled = false;
    let lateSettle: ((hits: readonly SearchHit[] | null) => void) | null = null;
    let lateTimer: ReturnType<typeof setTimeout> | undefined;
    const release = () => {
      clearTimeout(timer);
      clearTimeout(lateTimer);
      parent?.removeEventListener("abort", onParentAbort);
    };
    const finish = (outcome: Outcome) => {
      if (settled) return;
      settled = true;
      if (!("late" in outcome)) release();
      resolve(outcome);
    };
    const answerLate = (hits: readonly SearchHit[] | null) => {
      const settle = lateSettle;
      lateSettle = null;
      release();
      settle?.(hits);
    };
    // The wait is abandoned: `Domaine « … » interrompu`. Failure and time-out are not told
    // apart, either way the domain has nothing to show and the user must know it.
    const abandon = () => finish({ ok: false });
    const onParentAbort = () => {
      stop();
      abandon();
      answerLate(null);
    };
    const timer = setTimeout(() => {
      if (lateMs === undefined) {
        stop();
        abandon();
        return;
      }
      lateTimer = setTimeout(() => {
        stop();
        answerLate(null);
      }, lateMs);
      finish({ ok: false, late: new Promise((settle) => (lateSettle = settle)) });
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
      (hits) => {
        const answer = controller.signal.aborted ? null : hits;
        if (settled) answerLate(answer);
        else finish(answer === null ? { ok: false } : { ok: true, hits: answer });
      },
      () => {
        if (settled) answerLate(null);
        else finish({ ok: false });
      },
    );
  });
}

export function createFederatedSearch(options: FederatedSearchOptions): SearchService {
  const timeoutMs = options.timeoutMs ?? 1200;
  const lateLimitMs = options.lateLimitMs ?? 15_000;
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
      const { onLate, ...asked } = query;
      const lateMs = onLate ? lateLimitMs : undefined;
      const outcomes = await Promise.all(providers.map((p) => runProvider(p, { ...asked, text }, timeoutMs, lateMs)));
      if (query.signal?.aborted) return err(cancelled("Recherche annulée pendant l’agrégation"));

      const seen = new Set<string>();
      const hits: SearchHit[] = [];
      let degraded: SearchResults["degraded"][number][] = [];
      const add = (found: readonly SearchHit[]) => {
        for (const one of found) {
          const key = `${one.domain}\u0000${one.id}`;
          if (seen.has(key)) continue;
          seen.add(key);
          hits.push(one);
        }
        hits.sort(compareHits);
        if (hits.length > 0) history.remember(text);
      };
      const standing = (): SearchResults => ({
        query: text,
        hits: hits.slice(0, maxHits),
        degraded: [...degraded],
        tookMs: Math.max(0, Math.round(clock() - started)),
      });
      outcomes.forEach((outcome, index) => {
        const provider = providers[index]!;
        if (outcome.ok) add(outcome.hits);
        else if (!degraded.includes(provider.domain)) degraded.push(provider.domain);
      });
      outcomes.forEach((outcome, index) => {
        if (outcome.ok || !outcome.late || !onLate) return;
        const domain = providers[index]!.domain;
        void outcome.late.then((found) => {
          if (found === null || query.signal?.aborted) return;
          add(found);
          // Another provider of the same domain may still be silent: the domain stays named then.
          const still = providers.some((p, i) => p.domain === domain && i !== index && !outcomes[i]!.ok);
          if (!still) degraded = degraded.filter((d) => d !== domain);
          onLate(standing());
        });
      });
      return ok(standing());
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
