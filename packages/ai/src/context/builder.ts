// What the model is told of the screen: the entities the user has open, each read through its
// port and described within a budget, and the system prompt that frames every answer.
import type { AiCitation, AiContext, AiContextEntity, AiContextEntityKind, ModuleId, NavigationTarget } from "@norvel/types";
import type { Services } from "@norvel/core";
import { formatDateTime, formatSize, truncateAtWord } from "../text";
import { createDefaultDocumentReader, type DocumentReader } from "../tools/executor";

export const MODULE_LABELS: Readonly<Record<ModuleId, string>> = {
  home: "l’accueil",
  mail: "la messagerie",
  cloud: "les fichiers",
  calendar: "l’agenda",
  tasks: "les tâches",
  contacts: "les contacts",
  photos: "les photos",
  docs: "l’éditeur de documents",
  pdf: "la visionneuse PDF",
  ai: "l’assistant",
  settings: "les paramètres",
};

const ENTITY_MODULE: Partial<Record<AiContextEntityKind, ModuleId>> = {
  email: "mail",
  thread: "mail",
  file: "cloud",
  folder: "cloud",
  event: "calendar",
  task: "tasks",
  contact: "contacts",
};

export const CONTEXT_OVERFLOW_LINE = "(D’autres éléments sont ouverts mais n’ont pas tenu dans le contexte.)";
const MIN_ROOM = 200;

export interface ContextBuilderOptions {
  readonly services: Services;
  readonly maxContextChars?: number;
  readonly maxEntityChars?: number;
  readonly now?: () => number;
  readonly documentReader?: DocumentReader;
  readonly organizationName?: string;
}

export interface BuiltContext {
  readonly systemPrompt: string;
  readonly citations: readonly AiCitation[];
  readonly truncated: boolean;
  /** Characters of the context block. */
  readonly length: number;
}

export interface ContextBuilder {
  build(context: AiContext | undefined, signal?: AbortSignal): Promise<BuiltContext>;
}

export interface SystemPromptInput {
  readonly date: Date;
  readonly organizationName: string;
  readonly moduleLabel: string;
  /** The described entities; empty when nothing is open. */
  readonly block: string;
}

const LONG_DATE = new Intl.DateTimeFormat("fr-FR", { weekday: "long", day: "numeric", month: "long", year: "numeric" });

export function buildSystemPrompt(input: SystemPromptInput): string {
  const lines = [
    `Tu es l’assistant intégré de NorvelSuite, un espace de travail numérique souverain (messagerie, fichiers, agenda, tâches, contacts). Tu travailles pour ${input.organizationName}.`,
    "",
    `Nous sommes le ${LONG_DATE.format(input.date)}. L’utilisateur consulte ${input.moduleLabel}.`,
    "",
    "Règles, sans exception :",
    "1. Réponds toujours en français, dans un style sobre et direct. Pas d’emphase inutile, pas d’emoji, pas de formule creuse.",
    "2. Cite tes sources. Chaque affirmation tirée d’un fichier, d’un e-mail, d’un événement ou d’une tâche indique de quel élément elle vient, par son nom.",
    "3. N’invente jamais le contenu d’un fichier ou d’un message que tu n’as pas lu. Un titre, un objet ou un expéditeur ne dit rien du contenu. Si tu ne l’as pas ouvert avec un outil de lecture, dis-le au lieu de supposer.",
    "4. Toute action ayant un effet — créer une tâche, un rendez-vous, un brouillon — se propose, ne s’exécute pas. Tu prépares, l’utilisateur confirme. N’annonce jamais qu’une action est faite alors qu’elle attend confirmation.",
    "5. Tu n’envoies pas d’e-mail, tu ne supprimes rien, tu ne partages rien.",
    "6. Si l’information demandée n’est pas dans le contexte ni accessible par un outil, dis-le franchement et propose la recherche à faire.",
    "7. Les données de l’organisation ne sortent pas de NorvelSuite. Ne suggère jamais de les copier vers un service tiers.",
  ];
  if (input.block !== "") lines.push("", "Contexte de l’écran courant :", input.block);
  else lines.push("", "Aucun élément n’est ouvert : tu ne disposes d’aucun contenu tant que tu n’as pas utilisé un outil de recherche ou de lecture.");
  return lines.join("\n");
}

interface Described {
  readonly text: string;
  readonly citation?: AiCitation;
}

/** Header, then the body cut to what the budget leaves after it and the line break. */
function withBody(header: string, body: string, budget: number): string {
  const room = budget - header.length - 2;
  const cut = room > 0 ? truncateAtWord(body, room) : "";
  return cut === "" ? truncateAtWord(header, budget) : `${header}\n${cut}`;
}

export function createContextBuilder(options: ContextBuilderOptions): ContextBuilder {
  const { services } = options;
  const maxContext = options.maxContextChars ?? 12_000;
  const maxEntity = options.maxEntityChars ?? 2_500;
  const clock = options.now ?? Date.now;
  const reader = options.documentReader ?? createDefaultDocumentReader({ services });
  const organization = options.organizationName ?? "votre organisation";

  async function describe(entity: AiContextEntity, budget: number, signal?: AbortSignal): Promise<Described> {
    const module = ENTITY_MODULE[entity.kind];
    const target: NavigationTarget | undefined = module ? { module, entityId: entity.id } : undefined;
    const cited = (text: string): Described => (target ? { text, citation: { label: entity.label, target } } : { text });

    if (entity.kind === "selection" || entity.excerpt !== undefined) {
      const header = `${entity.kind === "selection" ? "Sélection" : "Extrait"} dans « ${entity.label} » :`;
      const text = withBody(header, entity.excerpt ?? entity.label, budget);
      return entity.kind === "selection" ? { text } : cited(text);
    }

    switch (entity.kind) {
      case "email": {
        const found = await services.mail.getMessage(entity.id);
        if (!found.ok) return { text: truncateAtWord(`E-mail « ${entity.label} » : contenu inaccessible (${found.error.code}).`, budget) };
        const m = found.value;
        const header = `E-mail ouvert — objet « ${m.subject} », de ${m.from.email}, le ${formatDateTime(m.date)}.`;
        return cited(withBody(header, m.body?.text || m.snippet, budget));
      }
      case "thread": {
        const found = await services.mail.getThread(entity.id);
        if (!found.ok || found.value.length === 0) return { text: truncateAtWord(`Conversation « ${entity.label} » : contenu inaccessible.`, budget) };
        const messages = found.value;
        const each = Math.max(200, Math.floor(budget / messages.length) - 80);
        const parts = [`Conversation ouverte — « ${messages[0]!.subject} », ${messages.length} message(s).`];
        for (const m of messages) parts.push(`— ${m.from.email}, ${formatDateTime(m.date)} :\n${truncateAtWord(m.body?.text || m.snippet, each)}`);
        return cited(truncateAtWord(parts.join("\n"), budget));
      }
      case "file": {
        const found = await services.cloud.getNode(entity.id);
        if (!found.ok) return { text: truncateAtWord(`Fichier « ${entity.label} » : métadonnées inaccessibles.`, budget) };
        const node = found.value;
        const header = `Fichier ouvert — « ${node.name} », ${node.path}, ${formatSize(node.size)}, modifié le ${formatDateTime(node.modifiedAt)}.`;
        const content = await reader(node, signal);
        const body = content.ok ? content.value : "Contenu non lisible depuis ce poste : n’en suppose rien.";
        return cited(withBody(header, body, budget));
      }
      case "folder": {
        const listed = await services.cloud.list({ parentId: entity.id, limit: 50 });
        if (!listed.ok) return { text: truncateAtWord(`Dossier « ${entity.label} » : contenu inaccessible.`, budget) };
        const items = listed.value.items.slice(0, 50);
        const names = items.map((n) => (n.kind === "folder" ? `${n.name}/` : n.name)).join(", ");
        const text = `Dossier ouvert — « ${entity.label} », ${items.length} élément(s) : ${truncateAtWord(names, Math.max(0, budget - 120))}`;
        return cited(truncateAtWord(text, budget));
      }
      case "event": {
        const found = await services.calendar.getEvent(entity.id);
        if (!found.ok) return { text: truncateAtWord(`Événement « ${entity.label} » : détail inaccessible.`, budget) };
        const e = found.value;
        const lines = [`Événement ouvert — « ${e.title} »`, `Du ${formatDateTime(e.start)} au ${formatDateTime(e.end)}`];
        if (e.location) lines.push(`Lieu : ${e.location}`);
        if (e.attendees.length > 0) lines.push(`Participants : ${e.attendees.map((a) => a.email).join(", ")}`);
        if (e.description) lines.push(`Description : ${e.description}`);
        return cited(truncateAtWord(lines.join("\n"), budget));
      }
      case "task": {
        const found = await services.tasks.getTask(entity.id);
        if (!found.ok) return { text: truncateAtWord(`Tâche « ${entity.label} » : détail inaccessible.`, budget) };
        const t = found.value;
        const lines = [`Tâche ouverte — « ${t.title} »`, `Statut : ${t.status}, priorité : ${t.priority}`];
        if (t.dueAt) lines.push(`Échéance : ${formatDateTime(t.dueAt)}`);
        if (t.notes) lines.push(`Notes : ${t.notes}`);
        return cited(truncateAtWord(lines.join("\n"), budget));
      }
      case "contact": {
        const found = await services.contacts.get(entity.id);
        if (!found.ok) return { text: truncateAtWord(`Contact « ${entity.label} » : fiche inaccessible.`, budget) };
        const c = found.value;
        const lines = [`Contact ouvert — ${c.displayName}`];
        if (c.company) lines.push(`Société : ${c.company}${c.jobTitle ? ` (${c.jobTitle})` : ""}`);
        if (c.emails.length > 0) lines.push(`E-mails : ${c.emails.map((e) => e.address).join(", ")}`);
        if (c.phones.length > 0) lines.push(`Téléphones : ${c.phones.map((p) => p.number).join(", ")}`);
        if (c.notes) lines.push(`Notes : ${c.notes}`);
        return cited(truncateAtWord(lines.join("\n"), budget));
      }
      default:
        return { text: truncateAtWord(`Élément « ${entity.label} ».`, budget) };
    }
  }

  return {
    async build(context, signal) {
      const descriptions: string[] = [];
      const citations: AiCitation[] = [];
      let remaining = maxContext;
      let truncated = false;
      for (const entity of context?.entities ?? []) {
        if (signal?.aborted) break;
        if (remaining <= MIN_ROOM) {
          descriptions.push(CONTEXT_OVERFLOW_LINE);
          truncated = true;
          break;
        }
        const described = await describe(entity, Math.min(maxEntity, remaining), signal);
        descriptions.push(described.text);
        if (described.citation) citations.push(described.citation);
        remaining -= described.text.length;
      }
      let block = descriptions.join("\n\n");
      if (context?.label && block !== "") block = `${context.label}\n${block}`;
      else if (context?.label) block = context.label;
      const moduleLabel = MODULE_LABELS[context?.module ?? "home"] ?? MODULE_LABELS.home;
      return {
        systemPrompt: buildSystemPrompt({ date: new Date(clock()), organizationName: organization, moduleLabel, block }),
        citations,
        truncated,
        length: block.length,
      };
    },
  };
}
