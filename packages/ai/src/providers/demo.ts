// The offline demonstration provider: written answers replayed word by word, with real tool
// calls over the demonstration data and the same confirmation as any provider. It never
// pretends to be a model: its first answer of a conversation says what it is.
import type { AiMessage, AiProviderInfo, AiStreamChunk, AiToolCall } from "@norvel/types";
import type { AiRequest, DemoScenario } from "@norvel/core";
import { DEMO_SCENARIO } from "@norvel/core";
import { createIdFactory } from "../ids";
import type { ManagedAiProvider, ProviderConfig } from "./registry";

export interface DemoProviderOptions extends ProviderConfig {
  /** Pause after each word; 0 in tests. */
  readonly delayMs?: number;
  readonly scenario?: DemoScenario;
  readonly newId?: () => string;
}

export const DEMO_SIGNATURE =
  "Je suis le mode démonstration de NorvelSuite : cette réponse est rejouée localement, sans appel à un modèle de langage. Les données consultées sont bien celles du jeu de démonstration.";

export const RESULTS_MARKER = "{{résultats}}";

interface PlannedCall {
  readonly name: string;
  readonly arguments: Readonly<Record<string, unknown>>;
}

interface Script {
  readonly matches: (question: string, request: AiRequest) => boolean;
  readonly calls: readonly PlannedCall[];
  readonly reply: readonly string[];
}

/** Lower case, accents and other combining marks taken off. */
export function normaliseQuestion(text: string): string {
  return text.toLowerCase().normalize("NFD").replace(/\p{M}/gu, "");
}

const anyOf = (question: string, fragments: readonly string[]) => fragments.some((f) => question.includes(f));

function scripts(s: DemoScenario): Script[] {
  const surname = normaliseQuestion(s.clientSurname);
  const quotationQuery = `devis ${s.clientSurname}`;
  return [
    {
      matches: (q) => q.includes("devis") && anyOf(q, [surname, "client", "ou en est"]),
      calls: [
        { name: "searchFiles", arguments: { query: quotationQuery, limit: 5 } },
        { name: "searchEmails", arguments: { query: quotationQuery, limit: 5 } },
      ],
      reply: [
        `Voici ce que j’ai trouvé au sujet du devis ${s.clientSurname}, dans vos fichiers et dans vos e-mails.`,
        RESULTS_MARKER,
        `Le devis d’avril 2026 est le document le plus récent du dossier client ${s.clientSurname}. Voulez-vous que je le lise pour vous en donner les montants ?`,
      ],
    },
    {
      matches: (q, request) => anyOf(q, ["resume", "resumer", "synthese", "de quoi parle"]) && (request.context?.entities.length ?? 0) > 0,
      calls: [],
      reply: [
        "Voici la synthèse de ce que vous avez ouvert.",
        "Ce document de suivi de chantier fait le point sur les éléments engagés, sur les dates de livraison annoncées par les fournisseurs et sur les points encore ouverts avec l’architecte. Je ne me suis appuyé que sur l’extrait transmis avec l’écran : le reste du document ne m’a pas été communiqué.",
      ],
    },
    {
      matches: (q) => anyOf(q, ["creneau", "disponibilite", "quand est-ce", "libre", "rendez-vous", "rdv"]),
      calls: [
        {
          name: "findFreeSlots",
          arguments: { from: "2026-09-07T07:00:00.000Z", to: "2026-09-11T16:00:00.000Z", durationMinutes: 60, workingHoursOnly: true },
        },
      ],
      reply: [
        "J’ai regardé la semaine prochaine.",
        RESULTS_MARKER,
        "Dites-moi le créneau qui vous convient et je vous prépare l’invitation — vous la validerez avant qu’elle ne parte.",
      ],
    },
    {
      matches: (q) => anyOf(q, ["tache", "rappelle-moi", "rappel", "note-moi", "a faire"]),
      calls: [
        {
          name: "createTask",
          arguments: {
            title: `Relancer ${s.clientCivility} ${s.clientSurname} au sujet du devis d’avril`,
            notes: `Devis concerné : ${s.quotationFile}. Il est resté sans réponse depuis son envoi.`,
            dueAt: "2026-09-08T08:00:00.000Z",
            priority: "high",
          },
        },
      ],
      reply: ["La tâche est prête, en attente de votre validation. Je ne l’ai pas créée : vous verrez son détail avant qu’elle n’existe."],
    },
    {
      matches: (q) => anyOf(q, ["reponds", "repondre", "brouillon", "ecris un mail", "redige un mail", "relance"]),
      calls: [
        {
          name: "draftEmail",
          arguments: {
            to: [s.clientEmail],
            subject: "Devis d’avril 2026 — suite",
            body: [
              `Bonjour ${s.clientCivility} ${s.clientSurname},`,
              "",
              "Je reviens vers vous au sujet de notre devis d’avril 2026. Avant de lancer la fabrication, pouvez-vous me confirmer que le périmètre prévu vous convient toujours ?",
              "",
              "Bien cordialement,",
              s.userName,
              s.organizationName,
            ].join("\n"),
          },
        },
      ],
      reply: [
        "J’ai préparé le brouillon. Il n’est ni enregistré ni envoyé tant que vous ne l’avez pas validé — relisez-le, vous pourrez le modifier ensuite.",
      ],
    },
    {
      matches: (q) => anyOf(q, ["mail", "message", "boite de reception", "courrier"]),
      calls: [{ name: "searchEmails", arguments: { query: "non lus", limit: 8 } }],
      reply: [
        "Voici ce que votre messagerie contient.",
        RESULTS_MARKER,
        "Je n’ai lu aucun de ces messages : je n’en connais que l’objet et l’expéditeur. Demandez-moi d’en ouvrir un et je vous en donnerai le contenu réel.",
      ],
    },
    {
      matches: (q) => anyOf(q, ["que sais-tu", "que peux-tu", "aide", "comment ca marche", "bonjour", "salut"]),
      calls: [],
      reply: [
        "Bonjour. Je travaille sur vos documents, vos e-mails, votre agenda, vos tâches et vos contacts, sans jamais les sortir de votre espace.",
        "Concrètement, je peux : retrouver un fichier ou un message, lire un document que vous m’indiquez, chercher un créneau commun, préparer une tâche, un rendez-vous ou un brouillon d’e-mail. Tout ce qui modifie quelque chose vous est soumis avant exécution.",
      ],
    },
  ];
}

function fallback(s: DemoScenario): Script {
  return {
    matches: () => true,
    calls: [],
    reply: [
      "Je n’ai pas de réponse rejouée pour cette demande. Le mode démonstration ne contient qu’un nombre limité de scénarios écrits à l’avance ; il ne devine rien.",
      `Essayez par exemple : « Où en est le devis ${s.clientSurname} ? », « Trouve-moi un créneau d’une heure la semaine prochaine. », « Rappelle-moi de relancer ${s.clientSurname}. » ou « Réponds au dernier mail de ${s.clientSurname}. »`,
    ],
  };
}

function sleep(ms: number, signal?: AbortSignal): Promise<void> {
  if (ms <= 0 || signal?.aborted) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(done, ms);
    function done() {
      clearTimeout(timer);
      signal?.removeEventListener("abort", done);
      resolve();
    }
    signal?.addEventListener("abort", done, { once: true });
  });
}

export function createDemoProvider(options: DemoProviderOptions = {}): ManagedAiProvider {
  const id = options.id ?? "demo";
  const info: AiProviderInfo = {
    id,
    label: options.label ?? "Mode démonstration (hors ligne)",
    model: options.model ?? "norvel-demo",
    sovereign: true,
    supportsTools: true,
    supportsStreaming: true,
    available: true,
  };
  const delayMs = options.delayMs ?? 18;
  const scenario = options.scenario ?? DEMO_SCENARIO;
  const newId = options.newId ?? createIdFactory("demo");
  const written = scripts(scenario);
  const otherwise = fallback(scenario);

  async function* stream(request: AiRequest): AsyncGenerator<AiStreamChunk> {
    const messages: readonly AiMessage[] = request.messages;
    let last = -1;
    for (let i = messages.length - 1; i >= 0; i -= 1) {
      if (messages[i]!.role === "user") {
        last = i;
        break;
      }
    }
    const question = normaliseQuestion(last >= 0 ? messages[last]!.content : "");
    const script = written.find((s) => s.matches(question, request)) ?? otherwise;
    const after = messages.slice(last + 1);
    const toolMessages = after.filter((m) => m.role === "tool");
    const allowed = new Set(request.tools.map((t) => t.name));
    const calls = script.calls.filter((c) => allowed.has(c.name));

    if (toolMessages.length === 0 && calls.length > 0) {
      for (const call of calls) {
        const toolCall: AiToolCall = { id: newId(), name: call.name, arguments: call.arguments, status: "pending" };
        yield { type: "tool_call", toolCall };
      }
      yield { type: "done" };
      return;
    }

    const results = toolMessages.map((m) => m.content).filter((t) => t.trim() !== "");
    let reply = script.reply.join("\n\n").replace(RESULTS_MARKER, () => (results.length > 0 ? results.join("\n\n") : "Aucun résultat exploitable."));
    const answeredBefore = messages.some((m) => m.role === "assistant" && m.content.trim() !== "");
    if (!answeredBefore) reply += `\n\n${DEMO_SIGNATURE}`;

    for (const piece of reply.split(/(\s+)/)) {
      if (request.signal?.aborted) return;
      if (piece === "") continue;
      yield { type: "text", text: piece };
      if (piece.trim() !== "") await sleep(delayMs, request.signal);
    }
    if (request.signal?.aborted) return;
    yield { type: "done" };
  }

  return {
    id,
    info: () => info,
    stream,
    probe: async () => true,
  };
}
