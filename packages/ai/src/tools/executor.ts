// Runs the model's tool calls. Two invariants come before any service call: a tool must exist,
// and the user must hold every right it needs. A tool with an effect never runs here: it
// becomes a proposal, and only `runConfirmed` (after the user's confirmation) changes data.
import {
  err,
  ok,
  type AiAction,
  type AiActionField,
  type AiCitation,
  type AiToolCall,
  type AppError,
  type CloudNode,
  type Id,
  type Permission,
  type Result,
  type SearchDomain,
  type TaskPriority,
} from "@norvel/types";
import type { Services } from "@norvel/core";
import { forbidden, networkError, notFound, notImplemented, toAppError, upstreamUnavailable, validation } from "@norvel/core";
import { createIdFactory } from "../ids";
import { formatDateTime, formatSize, singleLine, truncateAtWord } from "../text";
import type { FetchLike } from "../providers/registry";
import { AI_TOOLS, findTool, type AiTool } from "./definitions";

/** Reads a file's text for the model; a file it cannot read is a failed `Result`, never a guess. */
export type DocumentReader = (node: CloudNode, signal?: AbortSignal) => Promise<Result<string>>;

export interface ToolOutcome {
  readonly call: AiToolCall;
  /** What the model reads of the call. */
  readonly text: string;
  readonly action?: AiAction;
  readonly citations: readonly AiCitation[];
}

export interface ToolExecutor {
  execute(call: AiToolCall, conversationId: Id, signal?: AbortSignal): Promise<ToolOutcome>;
  runConfirmed(action: AiAction, signal?: AbortSignal): Promise<Result<unknown>>;
}

export interface ToolExecutorOptions {
  readonly services: Services;
  readonly tools?: readonly AiTool[];
  /** The granted rights; by default those of the signed-in user. */
  readonly permissions?: () => readonly Permission[];
  readonly documentReader?: DocumentReader;
  readonly now?: () => number;
  readonly newId?: () => string;
  readonly maxResultChars?: number;
}

type Args = Readonly<Record<string, unknown>>;

// --- Argument reading: a model writes loosely; what it writes never widens what a tool does.

export function readText(args: Args, key: string): string | undefined {
  const value = args[key];
  return typeof value === "string" && value.trim() !== "" ? value.trim() : undefined;
}

function readNumber(args: Args, key: string): number | undefined {
  const value = args[key];
  if (typeof value === "number" && Number.isFinite(value)) return value;
  if (typeof value === "string" && value.trim() !== "") {
    const parsed = Number(value.trim());
    return Number.isFinite(parsed) ? parsed : undefined;
  }
  return undefined;
}

function readBoolean(args: Args, key: string): boolean | undefined {
  const value = args[key];
  if (typeof value === "boolean") return value;
  if (value === "true") return true;
  if (value === "false") return false;
  return undefined;
}

export function readList(args: Args, key: string): string[] {
  const value = args[key];
  const parts = Array.isArray(value) ? value : typeof value === "string" ? value.split(/[,;]/) : [];
  return parts.filter((p): p is string => typeof p === "string" && p.trim() !== "").map((p) => p.trim());
}

function readBounded(args: Args, key: string, min: number, max: number, fallback: number): number {
  const value = readNumber(args, key);
  if (value === undefined) return fallback;
  return Math.min(max, Math.max(min, Math.round(value)));
}

const PRIORITIES: readonly TaskPriority[] = ["none", "low", "normal", "high", "urgent"];

function readPriority(args: Args): TaskPriority | undefined {
  if (args.priority === undefined || args.priority === null) return undefined;
  return PRIORITIES.includes(args.priority as TaskPriority) ? (args.priority as TaskPriority) : "normal";
}

export function reasonOf(error: AppError): string {
  return error.userMessage && error.userMessage !== "" ? error.userMessage : error.message;
}

/** A French sentence for the user, also kept as the technical message. */
const refusal = (make: typeof validation, sentence: string) => make(sentence, { userMessage: sentence });

// --- Proposals

const DOMAIN_WORDS: Readonly<Record<SearchDomain, string>> = {
  file: "fichier",
  email: "e-mail",
  contact: "contact",
  event: "événement",
  task: "tâche",
  document: "document",
  action: "action",
};

function fields(entries: readonly [string, string | undefined][]): AiActionField[] {
  return entries.filter((e): e is [string, string] => e[1] !== undefined && e[1] !== "").map(([label, value]) => ({ label, value }));
}

export function describeProposal(toolName: string, args: Args): { summary: string; preview: AiActionField[] } {
  switch (toolName) {
    case "createTask": {
      const title = readText(args, "title");
      const due = readText(args, "dueAt");
      const notes = readText(args, "notes");
      return {
        summary: `Ajouter « ${title ?? "sans titre"} » à vos tâches.`,
        preview: fields([
          ["Titre", title],
          ["Échéance", due && formatDateTime(due)],
          ["Priorité", readPriority(args)],
          ["Notes", notes && truncateAtWord(notes, 400)],
        ]),
      };
    }
    case "createEvent": {
      const title = readText(args, "title");
      const start = readText(args, "start");
      const end = readText(args, "end");
      return {
        summary: `Placer « ${title ?? "sans titre"} » le ${formatDateTime(start)}.`,
        preview: fields([
          ["Titre", title],
          ["Début", start && formatDateTime(start)],
          ["Fin", end && formatDateTime(end)],
          ["Lieu", readText(args, "location")],
          ["Participants", readList(args, "attendeeEmails").join(", ")],
          ["Ordre du jour", readText(args, "description")],
        ]),
      };
    }
    case "draftEmail": {
      const to = readList(args, "to");
      const body = readText(args, "body");
      return {
        summary: `Enregistrer un brouillon à destination de ${to.length > 0 ? to.join(", ") : "personne"}.`,
        preview: fields([
          ["Destinataires", to.join(", ")],
          ["Copie", readList(args, "cc").join(", ")],
          ["Objet", readText(args, "subject")],
          ["Message", body && truncateAtWord(body, 1200)],
        ]),
      };
    }
    default:
      return {
        summary: "Action préparée par l’assistant.",
        preview: fields(
          Object.entries(args).map(([key, value]): [string, string | undefined] => [
            key,
            typeof value === "string" ? value : value === undefined ? undefined : JSON.stringify(value),
          ]),
        ),
      };
  }
}

const HTML_ESCAPES: Readonly<Record<string, string>> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" };

/**
 * The HTML body of a draft: paragraphs at every run of two or more line breaks, single breaks
 * as br elements. The text comes from a model: it is escaped before any markup is added.
 */
export function draftBodyHtml(body: string): string {
  return body
    .split(/\r?\n(?:[ \t]*\r?\n)+/)
    .map((p) => p.trim())
    .filter((p) => p !== "")
    .map((p) => `<p>${p.replace(/[&<>"]/g, (c) => HTML_ESCAPES[c]!).replace(/\r?\n/g, "<br>")}</p>`)
    .join("");
}

// --- Reading files

const TEXTUAL_TYPES = new Set([
  "application/json",
  "application/xml",
  "application/x-yaml",
  "application/yaml",
  "application/javascript",
  "application/sql",
]);

export function isTextualNode(node: CloudNode): boolean {
  if (node.fileKind === "text" || node.fileKind === "code") return true;
  const type = (node.mimeType ?? "").toLowerCase();
  return type.startsWith("text/") || TEXTUAL_TYPES.has(type);
}

export function createDefaultDocumentReader(options: { services: Pick<Services, "cloud">; fetch?: FetchLike }): DocumentReader {
  return async (node, signal) => {
    if (!isTextualNode(node)) {
      return err(refusal(notImplemented, `Le contenu de « ${node.name} » n’est pas lisible directement depuis ce poste.`));
    }
    const url = await options.services.cloud.downloadUrl(node.id);
    if (!url.ok) return url;
    const fetcher = options.fetch ?? (typeof fetch === "function" ? (fetch as FetchLike) : undefined);
    if (!fetcher) return err(refusal(notImplemented, "Ce poste ne sait pas télécharger le contenu du fichier."));
    const failed = `Le fichier « ${node.name} » n’a pas pu être téléchargé.`;
    let response: Response;
    try {
      response = await fetcher(url.value, signal ? { signal } : undefined);
    } catch (cause) {
      return err(networkError(failed, { userMessage: failed, cause }));
    }
    if (!response.ok) return err(upstreamUnavailable(failed, { userMessage: failed, details: { status: response.status } }));
    try {
      return ok(await response.text());
    } catch (cause) {
      return err(networkError(failed, { userMessage: failed, cause }));
    }
  };
}

// --- The executor

export function createToolExecutor(options: ToolExecutorOptions): ToolExecutor {
  const { services } = options;
  const tools = options.tools ?? AI_TOOLS;
  const permissions = options.permissions ?? (() => services.auth.currentUser()?.permissions ?? []);
  const reader = options.documentReader ?? createDefaultDocumentReader({ services });
  const clock = options.now ?? Date.now;
  const newId = options.newId ?? createIdFactory("action", clock);
  const maxResultChars = options.maxResultChars ?? 6000;

  const missingRights = (tool: AiTool): Permission[] => {
    const granted = new Set(permissions());
    return tool.requiredPermissions.filter((p) => !granted.has(p));
  };

  interface ReadAnswer {
    readonly text: string;
    readonly citations: AiCitation[];
  }

  async function runSearch(tool: AiTool, args: Args, signal?: AbortSignal): Promise<ReadAnswer> {
    const query = readText(args, "query");
    if (query === undefined) return { text: "Argument manquant : query.", citations: [] };
    const limit = readBounded(args, "limit", 1, 20, 8);
    const domains = tool.domains ?? [];
    const answer = await services.search.search({ text: query, domains, limitPerDomain: limit, ...(signal ? { signal } : {}) });
    if (!answer.ok) return { text: `La recherche a échoué : ${reasonOf(answer.error)}`, citations: [] };
    const hits = answer.value.hits.filter((h) => domains.includes(h.domain));
    if (hits.length === 0) return { text: `Aucun résultat pour « ${query} ».`, citations: [] };
    const lines = [`${hits.length} résultat(s) pour « ${query} » :`];
    hits.forEach((h, index) => {
      const subtitle = h.subtitle ? ` — ${singleLine(h.subtitle)}` : "";
      const date = h.date ? formatDateTime(h.date) : "sans date";
      lines.push(`${index + 1}. ${h.title}${subtitle} (${DOMAIN_WORDS[h.domain]}, ${date}) [id ${h.id}]`);
      if (h.snippet) lines.push(`   ${truncateAtWord(singleLine(h.snippet), 220)}`);
    });
    const degraded = answer.value.degraded;
    if (degraded.length > 0) lines.push("", `Sources incomplètes : ${degraded.map((d) => DOMAIN_WORDS[d]).join(", ")}.`);
    return { text: lines.join("\n"), citations: hits.map((h) => ({ label: h.title, target: h.target })) };
  }

  async function runReadEmail(args: Args): Promise<ReadAnswer> {
    const id = readText(args, "messageId");
    if (id === undefined) return { text: "Argument manquant : messageId.", citations: [] };
    const maxChars = readBounded(args, "maxChars", 200, 20000, 4000);
    const found = await services.mail.getMessage(id);
    if (!found.ok) return { text: `Message introuvable : ${reasonOf(found.error)}`, citations: [] };
    const m = found.value;
    const from = m.from.name ? `${m.from.name} <${m.from.email}>` : m.from.email;
    const to = m.to.map((a) => a.email).join(", ");
    const lines = [`Objet : ${m.subject}`, `De : ${from}`, `À : ${to === "" ? "—" : to}`, `Date : ${formatDateTime(m.date)}`];
    if (m.attachments.length > 0) lines.push(`Pièces jointes : ${m.attachments.map((a) => a.filename).join(", ")}`);
    lines.push("", truncateAtWord(m.body?.text || m.snippet, maxChars));
    return {
      text: lines.join("\n"),
      citations: [{ label: m.subject === "" ? "(sans objet)" : m.subject, target: { module: "mail", entityId: m.threadId, params: { folderId: m.folderId } } }],
    };
  }

  async function runReadDocument(args: Args, summarise: boolean, signal?: AbortSignal): Promise<ReadAnswer> {
    const id = readText(args, "nodeId");
    if (id === undefined) return { text: "Argument manquant : nodeId.", citations: [] };
    const maxChars = summarise ? maxResultChars : readBounded(args, "maxChars", 200, 40000, 6000);
    const found = await services.cloud.getNode(id);
    if (!found.ok) return { text: `Fichier introuvable : ${reasonOf(found.error)}`, citations: [] };
    const node = found.value;
    const lines = [
      `Nom : ${node.name}`,
      `Emplacement : ${node.path}`,
      `Type : ${node.fileKind}`,
      `Taille : ${formatSize(node.size)}`,
      `Modifié le : ${formatDateTime(node.modifiedAt)}`,
    ];
    const citations: AiCitation[] = [{ label: node.name, target: { module: "cloud", entityId: node.id } }];
    const content = await reader(node, signal);
    if (!content.ok) {
      lines.push("", `Contenu non lisible : ${reasonOf(content.error)}`, "Ne devine pas ce que contient ce fichier : dis-le à l’utilisateur.");
      return { text: lines.join("\n"), citations };
    }
    const focus = readText(args, "focus");
    if (summarise && focus !== undefined) lines.push(`Angle demandé : ${focus}`);
    lines.push("", "--- contenu ---", truncateAtWord(content.value, maxChars));
    return { text: lines.join("\n"), citations };
  }

  async function runFreeSlots(args: Args): Promise<ReadAnswer> {
    const from = readText(args, "from");
    const to = readText(args, "to");
    if (from === undefined || to === undefined) return { text: "Arguments manquants : from et to.", citations: [] };
    const slots = await services.calendar.findFreeSlots({
      from,
      to,
      durationMinutes: readBounded(args, "durationMinutes", 5, 600, 60),
      attendeeEmails: readList(args, "attendeeEmails"),
      workingHoursOnly: readBoolean(args, "workingHoursOnly") ?? true,
    });
    if (!slots.ok) return { text: `Calcul impossible : ${reasonOf(slots.error)}`, citations: [] };
    if (slots.value.length === 0) return { text: "Aucun créneau commun sur cette période.", citations: [] };
    const lines = ["Créneaux libres :"];
    slots.value.slice(0, 12).forEach((s, i) => lines.push(`${i + 1}. ${formatDateTime(s.start)} → ${formatDateTime(s.end)}`));
    return { text: lines.join("\n"), citations: [] };
  }

  async function runRead(tool: AiTool, args: Args, signal?: AbortSignal): Promise<ReadAnswer> {
    switch (tool.name) {
      case "searchFiles":
      case "searchEmails":
      case "searchContacts":
      case "searchCalendar":
      case "searchTasks":
        return runSearch(tool, args, signal);
      case "readEmail":
        return runReadEmail(args);
      case "readDocument":
        return runReadDocument(args, false, signal);
      case "summarizeDocument":
        return runReadDocument(args, true, signal);
      case "findFreeSlots":
        return runFreeSlots(args);
      default:
        return { text: `Outil non implémenté : ${tool.name}.`, citations: [] };
    }
  }

  async function createTask(args: Args): Promise<Result<unknown>> {
    const title = readText(args, "title");
    if (title === undefined) return err(refusal(validation, "La tâche n’a pas de titre."));
    let listId = readText(args, "listId");
    if (listId === undefined) {
      const lists = await services.tasks.listLists();
      if (!lists.ok) return lists;
      listId = lists.value[0]?.id;
    }
    if (listId === undefined) return err(refusal(validation, "Aucune liste de tâches n’existe pour accueillir cette tâche."));
    const notes = readText(args, "notes");
    return services.tasks.createTask({
      listId,
      title,
      ...(notes !== undefined ? { notes } : {}),
      dueAt: readText(args, "dueAt") ?? null,
      priority: readPriority(args) ?? "normal",
      origin: { kind: "ai", label: "Proposée par l’assistant" },
    });
  }

  async function createEvent(args: Args): Promise<Result<unknown>> {
    const title = readText(args, "title");
    const start = readText(args, "start");
    const end = readText(args, "end");
    if (title === undefined || start === undefined || end === undefined) {
      return err(refusal(validation, "Le rendez-vous doit avoir un intitulé, un début et une fin."));
    }
    let calendarId = readText(args, "calendarId");
    if (calendarId === undefined) {
      const calendars = await services.calendar.listCalendars();
      if (!calendars.ok) return calendars;
      calendarId = calendars.value.find((c) => c.writable)?.id;
    }
    if (calendarId === undefined) return err(refusal(forbidden, "Aucun de vos agendas n’accepte de nouveaux événements."));
    const description = readText(args, "description");
    const location = readText(args, "location");
    return services.calendar.createEvent({
      calendarId,
      title,
      start,
      end,
      ...(description !== undefined ? { description } : {}),
      ...(location !== undefined ? { location } : {}),
      attendeeEmails: readList(args, "attendeeEmails"),
    });
  }

  async function draftEmail(args: Args): Promise<Result<unknown>> {
    const to = readList(args, "to");
    const subject = readText(args, "subject");
    const body = readText(args, "body");
    if (to.length === 0 || subject === undefined || body === undefined) {
      return err(refusal(validation, "Le brouillon doit avoir un destinataire, un objet et un message."));
    }
    const inReplyToId = readText(args, "inReplyToId");
    // A draft is saved, never sent.
    return services.mail.saveDraft({
      ...(inReplyToId !== undefined ? { inReplyToId } : {}),
      to: to.map((email) => ({ email })),
      cc: readList(args, "cc").map((email) => ({ email })),
      bcc: [],
      subject,
      bodyText: body,
      bodyHtml: draftBodyHtml(body),
      attachmentIds: [],
    });
  }

  return {
    async execute(call, conversationId, signal) {
      const tool = findTool(tools, call.name);
      if (!tool) {
        return {
          call: { ...call, status: "error", error: `Outil inconnu : ${call.name}` },
          text: `L’outil « ${call.name} » n’existe pas dans NorvelSuite.`,
          citations: [],
        };
      }
      const missing = missingRights(tool);
      if (missing.length > 0) {
        // The model can never be used to get round the user's rights.
        const message = `Action refusée : votre compte ne dispose pas de la permission ${missing.map((p) => `« ${p} »`).join(", ")}.`;
        return {
          call: { ...call, status: "rejected", error: message },
          text: `${message} Aucune donnée n’a été consultée ni modifiée.`,
          citations: [],
        };
      }
      if (tool.sideEffect === "write") {
        const { summary, preview } = describeProposal(tool.name, call.arguments);
        const action: AiAction = {
          id: newId(),
          conversationId,
          toolName: tool.name,
          title: tool.title ?? tool.name,
          summary,
          preview,
          arguments: call.arguments,
          status: "proposed",
          createdAt: new Date(clock()).toISOString(),
        };
        return {
          call: { ...call, status: "awaiting_confirmation", result: action },
          text: `Action préparée mais NON exécutée : ${summary} Elle attend la confirmation de l’utilisateur. Ne rappelle pas cet outil ; annonce simplement que la proposition est prête.`,
          action,
          citations: [],
        };
      }
      try {
        const answer = await runRead(tool, call.arguments, signal);
        const text = truncateAtWord(answer.text, maxResultChars);
        return { call: { ...call, status: "done", result: text }, text, citations: answer.citations };
      } catch (caught) {
        const message = toAppError(caught).message;
        return {
          call: { ...call, status: "error", error: message },
          text: `L’outil « ${tool.name} » a échoué : ${message}`,
          citations: [],
        };
      }
    },

    async runConfirmed(action, signal) {
      const tool = findTool(tools, action.toolName);
      if (!tool) return err(refusal(notFound, "Cette action ne correspond à aucun outil connu."));
      // Rights may have changed since the proposal: a confirmation is not an authorisation.
      const missing = missingRights(tool);
      if (missing.length > 0) return err(refusal(forbidden, `Votre compte ne dispose pas de la permission « ${missing[0]} ».`));
      try {
        switch (tool.name) {
          case "createTask":
            return await createTask(action.arguments);
          case "createEvent":
            return await createEvent(action.arguments);
          case "draftEmail":
            return await draftEmail(action.arguments);
          default:
            return ok((await runRead(tool, action.arguments, signal)).text);
        }
      } catch (caught) {
        return err(toAppError(caught));
      }
    },
  };
}
