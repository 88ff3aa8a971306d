// The palette's search over the federated search, the domain providers and in-memory services
// (each service filters with the suite's matching rule, as the demonstration's do), against a
// plain loop that folds, matches and scores the same records with the same functions.
import type { CalendarEvent, CloudNode, Contact, MailThread, Page, Result, Task } from "../../packages/types/src";
import { ok } from "../../packages/types/src";
import type { Services } from "../../packages/core/src/ports/registry";
import { matchesAllWords } from "../../packages/core/src/lib/text";
import { scoreFields } from "../../packages/core/src/lib/score";
import { createActionsSearchProvider, searchCommands } from "../../packages/core/src/search/actions-provider";
import { createFederatedSearch } from "../../packages/core/src/search/federated";
import { createDomainProviders } from "../../packages/core/src/search/providers";

const COUNTS = { mails: 10_000, files: 5_000, events: 2_000, tasks: 2_000, contacts: 2_000 };
const QUERY = "devis cuisine";
const PER_DOMAIN = 4;
const PAIRS = 9;
const NOW = Date.parse("2026-09-03T09:12:00.000Z");
const DAY = 86_400_000;

const WORDS = [
  "devis", "cuisine", "chantier", "menuiserie", "facture", "planning", "pose", "escalier", "placard", "dressing",
  "relance", "commande", "livraison", "métré", "plan", "réunion", "architecte", "fenêtres", "parquet", "terrasse",
  "Œuvre", "électricité", "plâtrerie", "isolation", "bibliothèque", "agencement", "rénovation", "salle", "bain", "atelier",
];
const NAMES = ["Verdier", "Martin", "Lefèvre", "Dubois", "Garnier", "Rousseau", "Mercier", "Faure", "Blanc", "Guérin", "Müller", "Boyer"];

function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1_664_525) + 1_013_904_223) >>> 0;
    return state / 2 ** 32;
  };
}
const rnd = random(20260903);
const pick = <T>(list: readonly T[]): T => list[Math.floor(rnd() * list.length)]!;
const phrase = (n: number) => Array.from({ length: n }, () => pick(WORDS)).join(" ");
const dateAgo = (days: number) => new Date(NOW - days * DAY).toISOString();

const threads: MailThread[] = Array.from({ length: COUNTS.mails }, (_, i) => {
  const name = pick(NAMES);
  return {
    id: `fil-${i}`,
    folderId: "inbox",
    subject: `${phrase(3)} ${name}`,
    participants: [{ email: `${name.toLowerCase()}@client.fr`, name: `Claire ${name}` }],
    messageCount: 1,
    unreadCount: 0,
    lastMessageAt: dateAgo(rnd() * 365),
    snippet: `Bonjour, ${phrase(18)}. Cordialement.`,
    flags: { seen: true, flagged: false, answered: false, draft: false, hasAttachments: rnd() < 0.3 },
  };
});

const nodes: CloudNode[] = Array.from({ length: COUNTS.files }, (_, i) => {
  const name = `${phrase(2).replace(/ /g, "_")}_${pick(NAMES)}_2026.pdf`;
  return {
    id: `cld-${i}`,
    parentId: `dir-${i % 50}`,
    name,
    kind: "file",
    fileKind: "pdf",
    path: `/Clients/${pick(NAMES)}/${pick(WORDS)}/${name}`,
    size: 1000,
    modifiedAt: dateAgo(rnd() * 540),
    createdAt: dateAgo(600),
    favorite: false,
    shared: false,
    trashed: false,
    ownerId: "usr",
    thumbnailUrl: null,
  };
});

const events: CalendarEvent[] = Array.from({ length: COUNTS.events }, (_, i) => ({
  id: `evt-${i}`,
  calendarId: "cal",
  title: `${phrase(2)} ${pick(NAMES)}`,
  location: pick(["Atelier", "Chantier rue des Tanneurs", "Bureau"]),
  description: rnd() < 0.4 ? phrase(12) : undefined,
  start: dateAgo(rnd() * 360 - 180),
  end: dateAgo(rnd() * 360 - 180),
  allDay: false,
  attendees: [{ email: "a@b.fr", name: `Paul ${pick(NAMES)}`, status: "accepted", organizer: false, optional: false }],
  recurrenceRule: null,
  reminders: [],
  status: "confirmed",
  createdAt: dateAgo(400),
  updatedAt: dateAgo(400),
}));

const tasks: Task[] = Array.from({ length: COUNTS.tasks }, (_, i) => ({
  id: `tsk-${i}`,
  listId: "lst",
  parentId: null,
  title: `${phrase(3)} ${pick(NAMES)}`,
  notes: rnd() < 0.5 ? phrase(10) : undefined,
  status: "todo",
  priority: "normal",
  dueAt: rnd() < 0.6 ? dateAgo(rnd() * 60 - 30) : null,
  completedAt: null,
  assigneeId: null,
  recurrenceRule: null,
  reminders: [],
  subtaskIds: [],
  origin: { kind: "manual", label: "Saisie manuelle" },
  createdAt: dateAgo(100),
  updatedAt: dateAgo(50),
}));

const contacts: Contact[] = Array.from({ length: COUNTS.contacts }, (_, i) => {
  const last = pick(NAMES);
  return {
    id: `ctc-${i}`,
    firstName: "Anne",
    lastName: last,
    displayName: `Anne ${last} ${i}`,
    company: `${pick(WORDS)} ${last}`,
    jobTitle: pick(["Gérante", "Architecte", "Conducteur de travaux"]),
    emails: [{ label: "Pro", address: `anne.${last.toLowerCase()}${i}@client.fr` }],
    phones: [{ label: "Mobile", number: "06 12 34 56 78" }],
    addresses: [],
    favorite: false,
    avatarUrl: null,
    groups: [pick(["Clients", "Fournisseurs"])],
    createdAt: dateAgo(900),
    updatedAt: dateAgo(900),
  };
});

const mailText = (t: MailThread) => `${t.subject} ${t.participants.map((p) => `${p.name ?? ""} ${p.email}`).join(" ")} ${t.snippet}`;
const contactText = (c: Contact) => `${c.displayName} ${c.company ?? ""} ${c.jobTitle ?? ""} ${c.emails.map((e) => e.address).join(" ")}`;
const taskText = (t: Task) => `${t.title} ${t.notes ?? ""}`;
const filesByDate = [...nodes].sort((a, b) => (a.modifiedAt < b.modifiedAt ? 1 : -1));
const FETCH = 24;

const page = <T>(items: T[], limit: number): Result<Page<T>> => ok({ items: items.slice(0, limit), nextCursor: null, total: items.length });

// Each in-memory service filters with the suite's rule over what its record says, as the
// demonstration's services do; the providers then score what comes back.
const services = {
  mail: {
    listThreads: async (q: { search?: string; limit?: number }) =>
      page(threads.filter((t) => matchesAllWords(mailText(t), q.search ?? "")), q.limit ?? 30),
  },
  cloud: {
    list: async (q: { search?: string; limit?: number }) =>
      page(filesByDate.filter((n) => matchesAllWords(n.name, q.search ?? "")), q.limit ?? 200),
  },
  contacts: {
    list: async (q: { search?: string; limit?: number }) =>
      page(contacts.filter((c) => matchesAllWords(contactText(c), q.search ?? "")), q.limit ?? 100),
  },
  calendar: {
    listEvents: async (r: { from: string; to: string }) => ok(events.filter((e) => e.end > r.from && e.start < r.to)),
  },
  tasks: {
    listTasks: async (q: { search?: string; limit?: number }) =>
      page(tasks.filter((t) => matchesAllWords(taskText(t), q.search ?? "")), q.limit ?? 50),
  },
} as unknown as Services;

const search = createFederatedSearch({
  providers: [...createDomainProviders(services, { now: () => NOW }), createActionsSearchProvider()],
});

async function ours(): Promise<number> {
  const commands = searchCommands(QUERY).slice(0, PER_DOMAIN);
  const answer = await search.search({ text: QUERY, limitPerDomain: PER_DOMAIN });
  return commands.length + (answer.ok ? answer.value.hits.length : 0);
}

/**
 * The same folding and matching as one plain loop per domain over the same records: every
 * record matched with the suite's rule (the events, which have no text search, scored whole),
 * the first matches scored as the providers score what their service answers.
 */
function reference(): number {
  const top = <T>(items: readonly T[], haystack: ((item: T) => string) | null, fields: (item: T) => { text: string; weight: number }[], date: (item: T) => string | undefined) => {
    const matched: T[] = [];
    for (const item of items) if (haystack === null || matchesAllWords(haystack(item), QUERY)) matched.push(item);
    const kept = haystack === null ? matched : matched.slice(0, FETCH);
    const scores: number[] = [];
    for (const item of kept) {
      const d = date(item);
      const s = scoreFields(fields(item), QUERY, d === undefined ? undefined : { now: NOW, date: d });
      if (s >= 0.18) scores.push(s);
    }
    return scores.sort((a, b) => b - a).slice(0, PER_DOMAIN).length;
  };
  let count = searchCommands(QUERY).slice(0, PER_DOMAIN).length;
  count += top(threads, mailText, (t) => [{ text: t.subject, weight: 1 }, { text: t.participants.map((p) => p.name ?? p.email).join(", "), weight: 0.8 }, { text: t.snippet, weight: 0.6 }], (t) => t.lastMessageAt);
  count += top(filesByDate, (n) => n.name, (n) => [{ text: n.name, weight: 1 }, { text: n.path, weight: 0.55 }], (n) => n.modifiedAt);
  count += top(contacts, contactText, (c) => [{ text: c.displayName, weight: 1 }, { text: c.company ?? "", weight: 0.75 }, { text: c.emails.map((e) => e.address).join(" "), weight: 0.7 }], () => undefined);
  count += top(events, null, (e) => [{ text: e.title, weight: 1 }, { text: e.location ?? "", weight: 0.7 }, { text: e.description ?? "", weight: 0.55 }], (e) => e.start);
  count += top(tasks, taskText, (t) => [{ text: t.title, weight: 1 }, { text: t.notes ?? "", weight: 0.6 }], (t) => t.dueAt ?? t.updatedAt);
  return count;
}

function median(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

// Warm both up so that neither pays for the compiler in the measured runs.
const hitsOurs = await ours();
const hitsReference = reference();
const ratios: number[] = [];
let started: number;
const oursMs: number[] = [];
const referenceMs: number[] = [];
for (let pair = 0; pair < PAIRS; pair += 1) {
  started = performance.now();
  await ours();
  const a = performance.now() - started;
  started = performance.now();
  reference();
  const b = performance.now() - started;
  oursMs.push(a);
  referenceMs.push(b);
  ratios.push(a / b);
}
started = performance.now();
for (let i = 0; i < 100; i += 1) searchCommands(QUERY);
const commandsMs = (performance.now() - started) / 100;
console.log(`palette: the commands answer each keystroke locally in ${commandsMs.toFixed(2)} ms`);
console.log(`palette: « ${QUERY} » over ${Object.entries(COUNTS).map(([k, v]) => `${v} ${k}`).join(", ")}; rows shown: ${hitsOurs} (reference ${hitsReference}); one frame is 16.7 ms`);
console.log(`palette: ratio ${median(ratios).toFixed(2)} (goal <= 1.5) ours ${median(oursMs).toFixed(1)} ms, reference ${median(referenceMs).toFixed(1)} ms`);
