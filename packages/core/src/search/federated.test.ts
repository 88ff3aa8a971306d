import { afterEach, describe, expect, it, vi } from "vitest";
import type { SearchDomain, SearchHit, SearchQuery, SearchResults } from "@norvel/types";
import type { SearchProvider } from "../ports/search";
import { createFederatedSearch, createMemorySearchHistory } from "./federated";

const hit = (domain: SearchDomain, id: string, score: number, extra: Partial<SearchHit> = {}): SearchHit => ({
  id,
  domain,
  title: id,
  score,
  target: { module: "home" },
  ...extra,
});

const fixed = (domain: SearchDomain, hits: SearchHit[]): SearchProvider => ({ domain, search: async () => hits });

/** Never answers, and records whether it was told to stop. */
function silent(domain: SearchDomain) {
  const seen: { signal?: AbortSignal } = {};
  const provider: SearchProvider = {
    domain,
    search: (query: SearchQuery) => {
      seen.signal = query.signal;
      return new Promise(() => undefined);
    },
  };
  return { provider, seen };
}

afterEach(() => vi.useRealTimers());

describe("federated search", () => {
  it("merges in provider order, lists a hit once, and sorts by score, date, then French title", async () => {
    const search = createFederatedSearch({
      providers: [
        fixed("file", [hit("file", "f1", 0.5, { date: "2026-01-01T00:00:00.000Z" }), hit("file", "f2", 0.9)]),
        fixed("email", [hit("email", "m1", 0.5, { date: "2026-06-01T00:00:00.000Z" }), hit("file", "f2", 0.1)]),
        fixed("contact", [hit("contact", "Élodie", 0.3), hit("contact", "Emile", 0.3), hit("contact", "Zoé", 0.3)]),
      ],
    });
    const answer = await search.search({ text: "  devis  " });
    expect(answer.ok && answer.value.query).toBe("devis");
    const ids = answer.ok ? answer.value.hits.map((h) => `${h.id}:${h.score}`) : [];
    // f2 kept with the score of its first provider; Élodie before Emile in French order.
    expect(ids).toEqual(["f2:0.9", "m1:0.5", "f1:0.5", "Élodie:0.3", "Emile:0.3", "Zoé:0.3"]);
  });

  it("gives up a silent domain after its limit while the others' hits come out", async () => {
    vi.useFakeTimers();
    const { provider, seen } = silent("event");
    const failing: SearchProvider = { domain: "contact", search: async () => Promise.reject(new Error("boom")) };
    const search = createFederatedSearch({ providers: [fixed("email", [hit("email", "m1", 0.8)]), provider, failing] });
    const pending = search.search({ text: "devis" });
    await vi.advanceTimersByTimeAsync(1199);
    expect(seen.signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const answer = await pending;
    expect(seen.signal?.aborted).toBe(true);
    expect(answer.ok && answer.value.hits.map((h) => h.id)).toEqual(["m1"]);
    expect(answer.ok && answer.value.degraded).toEqual(["event", "contact"]);
  });

  it("for a caller that listens, keeps a late domain going and brings its hits when they come, until its late limit", async () => {
    vi.useFakeTimers();
    let answer: ((hits: SearchHit[]) => void) | null = null;
    const seen: AbortSignal[] = [];
    const late: SearchProvider = {
      domain: "file",
      search: (query) => {
        seen.push(query.signal!);
        return new Promise((resolve) => (answer = resolve));
      },
    };
    const search = createFederatedSearch({ providers: [fixed("email", [hit("email", "m1", 0.4)]), late], lateLimitMs: 5000 });
    const updates: SearchResults[] = [];
    const pending = search.search({ text: "devis", onLate: (results) => updates.push(results) });
    await vi.advanceTimersByTimeAsync(1200);
    const first = await pending;
    expect(first.ok && [first.value.hits.map((h) => h.id), first.value.degraded]).toEqual([["m1"], ["file"]]);
    expect(seen[0]!.aborted).toBe(false);
    answer!([hit("file", "f1", 0.9)]);
    await vi.advanceTimersByTimeAsync(0);
    expect(updates.map((u) => [u.hits.map((h) => h.id), u.degraded])).toEqual([[["f1", "m1"], []]]);

    // Silent past its late limit: stopped, and nothing more comes.
    const again = search.search({ text: "autre", onLate: (results) => updates.push(results) });
    await vi.advanceTimersByTimeAsync(1200);
    await again;
    await vi.advanceTimersByTimeAsync(5000);
    expect(seen[1]!.aborted).toBe(true);
    answer!([hit("file", "f2", 0.9)]);
    await vi.advanceTimersByTimeAsync(0);
    expect(updates).toHaveLength(1);
  });

  it("is cancelled before its start and during the wait, and passes the abort down", async () => {
    const search = createFederatedSearch({ providers: [fixed("email", [hit("email", "m1", 1)])] });
    const before = new AbortController();
    before.abort();
    const early = await search.search({ text: "x", signal: before.signal });
    expect(!early.ok && [early.error.code, early.error.message]).toEqual(["cancelled", "Recherche annulée avant son lancement"]);

    const { provider, seen } = silent("file");
    const during = new AbortController();
    const slow = createFederatedSearch({ providers: [provider], timeoutMs: 60_000 });
    const pending = slow.search({ text: "x", signal: during.signal });
    during.abort();
    const late = await pending;
    expect(seen.signal?.aborted).toBe(true);
    expect(!late.ok && [late.error.code, late.error.message]).toEqual(["cancelled", "Recherche annulée pendant l’agrégation"]);
  });

  it("answers an empty text at once and keeps only the requested domains", async () => {
    const calls: string[] = [];
    const spy = (domain: SearchDomain): SearchProvider => ({
      domain,
      search: async () => {
        calls.push(domain);
        return [hit(domain, domain, 0.5)];
      },
    });
    const search = createFederatedSearch({ providers: [spy("file"), spy("email"), spy("document")] });
    expect(await search.search({ text: "   " })).toEqual({ ok: true, value: { query: "", hits: [], degraded: [], tookMs: 0 } });
    const answer = await search.search({ text: "x", domains: ["file", "document"], limitPerDomain: 3 });
    expect(calls).toEqual(["file", "document"]);
    expect(answer.ok && answer.value.hits.map((h) => h.id)).toEqual(["document", "file"]);
  });

  it("remembers texts that found something and suggests them with the commands", async () => {
    const history = createMemorySearchHistory();
    const search = createFederatedSearch({ providers: [fixed("file", [hit("file", "f", 0.5)])], history });
    await search.search({ text: "Devis Lemoine" });
    const empty = createFederatedSearch({ providers: [fixed("file", [])], history });
    await empty.search({ text: "rien" });
    expect(history.recent(10)).toEqual(["Devis Lemoine"]);

    const idle = await search.suggest("");
    const rows = idle.ok ? idle.value : [];
    expect(rows).toHaveLength(8);
    expect(rows[0]).toMatchObject({ id: "history:Devis Lemoine", subtitle: "Recherche récente", icon: "clock", score: 0.5 });
    expect(rows[0]!.target).toEqual({ module: "home", params: { q: "Devis Lemoine" } });
    expect(rows.slice(1).map((h) => h.id)).toEqual(["mail.compose", "cloud.new-folder", "cloud.upload", "tasks.new", "calendar.new", "contacts.new", "open.home"]);

    const typed = await search.suggest("devis");
    expect(typed.ok && typed.value.map((h) => h.id)).toContain("history:Devis Lemoine");
    const message = await search.suggest("nouveau message");
    expect(message.ok && message.value[0]?.id).toBe("mail.compose");
  });
});

describe("memory history", () => {
  it("trims, ignores blanks, keeps one entry per folded text, newest first, within its capacity", () => {
    const history = createMemorySearchHistory(3);
    for (const text of ["  devis ", "", "Facture", "DÉVIS", "plans", "contrat"]) history.remember(text);
    expect(history.recent(10)).toEqual(["contrat", "plans", "DÉVIS"]);
    expect(history.recent(1)).toEqual(["contrat"]);
  });
});
