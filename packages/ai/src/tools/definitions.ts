// The tools the assistant offers a model, in the order presented to it. Each declares its
// parameters, its effect and the user rights it needs; a tool with an effect only ever
// becomes a proposal that the user confirms.
import type { AiToolDefinition, Permission, SearchDomain } from "@norvel/types";

export type AiToolName =
  | "searchFiles"
  | "searchEmails"
  | "searchContacts"
  | "searchCalendar"
  | "searchTasks"
  | "readEmail"
  | "readDocument"
  | "summarizeDocument"
  | "findFreeSlots"
  | "createTask"
  | "createEvent"
  | "draftEmail";

export interface AiTool extends AiToolDefinition {
  readonly name: AiToolName;
  /** Shown on the proposal card of a tool with an effect. */
  readonly title?: string;
  /** The federated search's domains of a search tool. */
  readonly domains?: readonly SearchDomain[];
}

const text = (description: string) => ({ type: "string", description }) as const;
const texts = (description: string) => ({ type: "array", items: { type: "string" }, description }) as const;

const SEARCH_PARAMETERS = {
  type: "object",
  additionalProperties: false,
  required: ["query"],
  properties: {
    query: text("Les mots cherchés."),
    limit: { type: "integer", minimum: 1, maximum: 20, default: 8, description: "Nombre maximal de résultats." },
  },
} as const;

function search(name: AiToolName, domains: readonly SearchDomain[], permission: Permission, description: string): AiTool {
  return { name, description, parameters: SEARCH_PARAMETERS, sideEffect: "read", requiredPermissions: ["ai.use", permission], domains };
}

export const AI_TOOLS: readonly AiTool[] = [
  search(
    "searchFiles",
    ["file", "document"],
    "cloud.read",
    "Cherche des fichiers et des dossiers dans l’espace de stockage de l’organisation. Renvoie le nom, le dossier et la date de modification, jamais le contenu.",
  ),
  search(
    "searchEmails",
    ["email"],
    "mail.use",
    "Cherche des conversations dans la messagerie de l’utilisateur. Renvoie l’objet, les participants, la date et un court extrait, jamais le message entier.",
  ),
  search(
    "searchContacts",
    ["contact"],
    "contacts.read",
    "Cherche des personnes dans le carnet d’adresses. Renvoie le nom, la fonction, la société et la première adresse électronique.",
  ),
  search(
    "searchCalendar",
    ["event"],
    "calendar.read",
    "Cherche des rendez-vous dans les agendas de l’utilisateur, du semestre passé à l’année qui vient. Renvoie l’intitulé, le lieu et la date.",
  ),
  search(
    "searchTasks",
    ["task"],
    "tasks.read",
    "Cherche des tâches dans les listes de l’utilisateur. Renvoie l’intitulé, l’origine et l’échéance.",
  ),
  {
    name: "readEmail",
    description: "Lit un message précis : ses en-têtes, ses pièces jointes et son texte. À utiliser avant d’affirmer quoi que ce soit sur son contenu.",
    parameters: {
      type: "object",
      additionalProperties: false,
      required: ["messageId"],
      properties: {
        messageId: text("L’identifiant du message, tel que donné par la recherche."),
        maxChars: { type: "integer", minimum: 200, maximum: 20000, default: 4000, description: "Longueur maximale du texte rendu." },
      },
    },
    sideEffect: "read",
    requiredPermissions: ["ai.use", "mail.use"],
  },
  {
    name: "readDocument",
    description: "Lit un fichier précis : son nom, son emplacement, sa taille et, pour un fichier textuel, son contenu. À utiliser avant de citer un document.",
    parameters: {
      type: "object",
      additionalProperties: false,
      required: ["nodeId"],
      properties: {
        nodeId: text("L’identifiant du fichier, tel que donné par la recherche."),
        maxChars: { type: "integer", minimum: 200, maximum: 40000, default: 6000, description: "Longueur maximale du texte rendu." },
      },
    },
    sideEffect: "read",
    requiredPermissions: ["ai.use", "cloud.read"],
  },
  {
    name: "summarizeDocument",
    description:
      "Fournit le contenu d’un fichier pour que tu en fasses la synthèse, éventuellement sous un angle demandé. L’outil ne résume rien lui-même.",
    parameters: {
      type: "object",
      additionalProperties: false,
      required: ["nodeId"],
      properties: {
        nodeId: text("L’identifiant du fichier, tel que donné par la recherche."),
        focus: text("L’angle de la synthèse demandé par l’utilisateur."),
      },
    },
    sideEffect: "read",
    requiredPermissions: ["ai.use", "cloud.read"],
  },
  {
    name: "findFreeSlots",
    description: "Cherche les créneaux libres communs entre deux dates, pour une durée donnée, en tenant compte des agendas des participants.",
    parameters: {
      type: "object",
      additionalProperties: false,
      required: ["from", "to", "durationMinutes"],
      properties: {
        from: text("Début de la période, au format ISO 8601."),
        to: text("Fin de la période, au format ISO 8601."),
        durationMinutes: { type: "integer", minimum: 5, maximum: 600, description: "Durée du créneau en minutes." },
        attendeeEmails: texts("Adresses des participants dont l’agenda compte aussi."),
        workingHoursOnly: { type: "boolean", default: true, description: "Ne proposer que des heures ouvrées." },
      },
    },
    sideEffect: "read",
    requiredPermissions: ["ai.use", "calendar.read"],
  },
  {
    name: "createTask",
    title: "Créer une tâche",
    description: "Prépare une tâche que l’utilisateur validera avant qu’elle ne soit créée. Rien n’est enregistré sans sa confirmation.",
    parameters: {
      type: "object",
      additionalProperties: false,
      required: ["title"],
      properties: {
        title: text("L’intitulé de la tâche."),
        notes: text("Des précisions utiles."),
        listId: text("La liste qui recevra la tâche ; à défaut, la première liste."),
        dueAt: text("L’échéance, au format ISO 8601."),
        priority: { type: "string", enum: ["none", "low", "normal", "high", "urgent"], description: "La priorité." },
      },
    },
    sideEffect: "write",
    requiredPermissions: ["ai.use", "ai.actions", "tasks.write"],
  },
  {
    name: "createEvent",
    title: "Créer un rendez-vous",
    description: "Prépare un rendez-vous que l’utilisateur validera avant qu’il ne soit placé dans l’agenda. Aucune invitation ne part sans sa confirmation.",
    parameters: {
      type: "object",
      additionalProperties: false,
      required: ["title", "start", "end"],
      properties: {
        title: text("L’intitulé du rendez-vous."),
        start: text("Le début, au format ISO 8601."),
        end: text("La fin, au format ISO 8601."),
        location: text("Le lieu."),
        description: text("L’ordre du jour."),
        calendarId: text("L’agenda qui recevra le rendez-vous ; à défaut, le premier agenda modifiable."),
        attendeeEmails: texts("Les adresses des personnes à inviter."),
      },
    },
    sideEffect: "write",
    requiredPermissions: ["ai.use", "ai.actions", "calendar.write"],
  },
  {
    name: "draftEmail",
    title: "Préparer un brouillon d’e-mail",
    description:
      "Prépare un brouillon d’e-mail que l’utilisateur relira. Une fois validé, il est enregistré dans les brouillons, jamais envoyé.",
    parameters: {
      type: "object",
      additionalProperties: false,
      required: ["to", "subject", "body"],
      properties: {
        to: texts("Les adresses des destinataires."),
        cc: texts("Les adresses en copie."),
        subject: text("L’objet."),
        body: text("Le texte du message ; une ligne vide sépare deux paragraphes."),
        inReplyToId: text("Le message auquel ce brouillon répond."),
      },
    },
    sideEffect: "write",
    requiredPermissions: ["ai.use", "ai.actions", "mail.use"],
  },
];

export function findTool(tools: readonly AiTool[], name: string): AiTool | undefined {
  return tools.find((t) => t.name === name);
}

/** What the model sees of a tool: its definition without the assistant's own fields. */
export function toDefinition(tool: AiTool): AiToolDefinition {
  return {
    name: tool.name,
    description: tool.description,
    parameters: tool.parameters,
    sideEffect: tool.sideEffect,
    requiredPermissions: tool.requiredPermissions,
  };
}
