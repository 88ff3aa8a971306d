// The application's own commands as a search domain: the registry, its local matching, and
// the provider of domain `action`. Nothing here reaches a service or the network.
import type { Capability, NavigationTarget, SearchHit, SearchQuery } from "@norvel/types";
import type { SearchProvider } from "../ports/search";
import { scoreFields } from "../lib/score";

/** What a command asks of the application when it is not a navigation. */
export type CommandIntent = "theme.toggle" | "sidebar.toggle" | "search.focus" | "session.signOut";

export interface CommandContext {
  readonly navigate: (target: NavigationTarget) => void;
  readonly dispatch: (intent: CommandIntent) => void;
}

export interface CommandDefinition {
  readonly id: string;
  readonly label: string;
  /** Synonyms and expected typos, never shown. */
  readonly keywords: readonly string[];
  readonly icon: string;
  /** Written with "Mod" for the primary modifier. */
  readonly shortcut?: string;
  readonly target?: NavigationTarget;
  readonly intent?: CommandIntent;
  readonly group?: string;
  /** The command exists only when the backend serves it. */
  readonly requiredCapability?: Capability;
  readonly run?: (context: CommandContext) => void;
}

export interface CommandRegistryOptions {
  /** Replaces the registry. */
  readonly commands?: readonly CommandDefinition[];
  /** Absent: every command is available. */
  readonly capabilities?: ReadonlySet<Capability>;
}

const CREATE = "Créer";
const GO = "Aller à";
const VIEW = "Affichage";
const ACCOUNT = "Compte";

export const NORVEL_COMMANDS: readonly CommandDefinition[] = [
  {
    id: "mail.compose",
    label: "Nouveau message",
    keywords: ["courriel", "mail", "écrire", "rédiger", "envoyer", "composer"],
    icon: "edit",
    shortcut: "Mod+Maj+N",
    group: CREATE,
    requiredCapability: "mail.send",
    target: { module: "mail", params: { compose: "new" } },
  },
  {
    id: "cloud.new-folder",
    label: "Nouveau dossier",
    keywords: ["dossier", "répertoire", "classer", "cloud", "fichiers"],
    icon: "folder",
    group: CREATE,
    requiredCapability: "cloud.upload",
    target: { module: "cloud", params: { action: "new-folder" } },
  },
  {
    id: "cloud.upload",
    label: "Téléverser des fichiers",
    keywords: ["envoyer", "importer", "ajouter", "upload", "cloud", "document"],
    icon: "upload",
    group: CREATE,
    requiredCapability: "cloud.upload",
    target: { module: "cloud", params: { action: "upload" } },
  },
  {
    id: "tasks.new",
    label: "Nouvelle tâche",
    keywords: ["tâche", "todo", "à faire", "rappel", "suivi"],
    icon: "plus",
    shortcut: "Mod+Maj+T",
    group: CREATE,
    requiredCapability: "tasks.write",
    target: { module: "tasks", params: { action: "new" } },
  },
  {
    id: "calendar.new",
    label: "Nouvel événement",
    keywords: ["agenda", "rendez-vous", "réunion", "planifier", "créneau"],
    icon: "calendar",
    shortcut: "Mod+Maj+E",
    group: CREATE,
    requiredCapability: "calendar.write",
    target: { module: "calendar", params: { action: "new" } },
  },
  {
    id: "contacts.new",
    label: "Nouveau contact",
    keywords: ["carnet", "adresse", "client", "fournisseur", "fiche"],
    icon: "users",
    group: CREATE,
    requiredCapability: "contacts.write",
    target: { module: "contacts", params: { action: "new" } },
  },
  {
    id: "open.home",
    label: "Ouvrir l’accueil",
    keywords: ["accueil", "tableau de bord", "démarrage", "home"],
    icon: "home",
    shortcut: "Mod+1",
    group: GO,
    target: { module: "home" },
  },
  {
    id: "open.mail",
    label: "Ouvrir Mail",
    keywords: ["courriel", "messagerie", "boîte de réception", "inbox"],
    icon: "inbox",
    shortcut: "Mod+2",
    group: GO,
    requiredCapability: "mail.read",
    target: { module: "mail" },
  },
  {
    id: "open.cloud",
    label: "Ouvrir Cloud",
    keywords: ["fichiers", "documents", "dossiers", "stockage", "drive"],
    icon: "cloud",
    shortcut: "Mod+3",
    group: GO,
    requiredCapability: "cloud.browse",
    target: { module: "cloud" },
  },
  {
    id: "open.calendar",
    label: "Ouvrir Agenda",
    keywords: ["calendrier", "planning", "rendez-vous", "semaine"],
    icon: "calendar",
    shortcut: "Mod+4",
    group: GO,
    requiredCapability: "calendar.read",
    target: { module: "calendar" },
  },
  {
    id: "open.tasks",
    label: "Ouvrir Tâches",
    keywords: ["todo", "à faire", "listes", "suivi"],
    icon: "checkCircle",
    shortcut: "Mod+5",
    group: GO,
    requiredCapability: "tasks.read",
    target: { module: "tasks" },
  },
  {
    id: "open.contacts",
    label: "Ouvrir Contacts",
    keywords: ["carnet d’adresses", "annuaire", "clients", "fournisseurs"],
    icon: "users",
    shortcut: "Mod+6",
    group: GO,
    requiredCapability: "contacts.read",
    target: { module: "contacts" },
  },
  {
    id: "ai.ask",
    label: "Demander à NorvelIA",
    keywords: ["assistant", "intelligence artificielle", "ia", "question", "résumé"],
    icon: "sparkles",
    shortcut: "Mod+Maj+A",
    group: GO,
    requiredCapability: "ai.chat",
    target: { module: "ai" },
  },
  {
    id: "open.settings",
    label: "Paramètres",
    keywords: ["réglages", "préférences", "configuration", "options"],
    icon: "settings",
    shortcut: "Mod+,",
    group: GO,
    target: { module: "settings" },
  },
  {
    id: "settings.security",
    label: "Sécurité et sessions actives",
    keywords: ["mot de passe", "double authentification", "appareils", "déconnexion"],
    icon: "shield",
    group: GO,
    target: { module: "settings", params: { section: "privacy" } },
  },
  {
    id: "settings.about",
    label: "À propos de NorvelSuite",
    keywords: ["version", "licence", "mises à jour", "souveraineté"],
    icon: "info",
    group: GO,
    target: { module: "settings", params: { section: "about" } },
  },
  {
    id: "view.toggle-theme",
    label: "Basculer le thème clair / sombre",
    keywords: ["thème", "sombre", "clair", "nuit", "apparence", "contraste"],
    icon: "moon",
    group: VIEW,
    intent: "theme.toggle",
  },
  {
    id: "view.toggle-sidebar",
    label: "Réduire la barre latérale",
    keywords: ["sidebar", "panneau", "colonne", "masquer", "élargir"],
    icon: "panelLeft",
    shortcut: "Mod+B",
    group: VIEW,
    intent: "sidebar.toggle",
  },
  {
    id: "search.focus",
    label: "Rechercher partout",
    keywords: ["recherche", "trouver", "palette", "commandes"],
    icon: "search",
    shortcut: "Mod+K",
    group: VIEW,
    intent: "search.focus",
  },
  {
    id: "session.sign-out",
    label: "Se déconnecter",
    keywords: ["quitter", "session", "fermer", "logout"],
    icon: "logOut",
    group: ACCOUNT,
    intent: "session.signOut",
  },
];

const MIN_COMMAND_SCORE = 0.2;
const DEFAULT_PROVIDER_LIMIT = 6;

export function availableCommands(options?: CommandRegistryOptions): readonly CommandDefinition[] {
  const commands = options?.commands ?? NORVEL_COMMANDS;
  const capabilities = options?.capabilities;
  if (!capabilities) return commands;
  return commands.filter((c) => c.requiredCapability === undefined || capabilities.has(c.requiredCapability));
}

export interface ScoredCommand {
  readonly command: CommandDefinition;
  readonly score: number;
}

export function searchCommands(text: string, options?: CommandRegistryOptions): ScoredCommand[] {
  const needle = text.trim();
  if (needle === "") return [];
  const scored: ScoredCommand[] = [];
  for (const command of availableCommands(options)) {
    const score = scoreFields(
      [
        { text: command.label, weight: 1 },
        { text: command.keywords.join(" "), weight: 0.7 },
        { text: command.group ?? "", weight: 0.4 },
      ],
      needle,
    );
    if (score >= MIN_COMMAND_SCORE) scored.push({ command, score });
  }
  // Array.prototype.sort is stable: equal scores keep the registry's order.
  return scored.sort((a, b) => b.score - a.score);
}

export function defaultCommands(options?: CommandRegistryOptions, limit = 8): readonly CommandDefinition[] {
  return availableCommands(options).slice(0, Math.max(0, limit));
}

export function findCommand(id: string, options?: CommandRegistryOptions): CommandDefinition | undefined {
  return availableCommands(options).find((c) => c.id === id);
}

export function commandToHit(command: CommandDefinition, score: number): SearchHit {
  return {
    id: command.id,
    domain: "action",
    title: command.label,
    ...(command.group !== undefined ? { subtitle: command.group } : {}),
    score,
    icon: command.icon,
    target: command.target ?? { module: "home", params: { command: command.id } },
  };
}

export function runCommand(command: CommandDefinition, context: CommandContext): void {
  if (command.run) command.run(context);
  else if (command.target) context.navigate(command.target);
  else if (command.intent) context.dispatch(command.intent);
}

export function formatShortcut(shortcut: string, primaryModifier: string): string {
  return shortcut.replace(/\bMod\b/g, primaryModifier);
}

export function createActionsSearchProvider(options?: CommandRegistryOptions): SearchProvider {
  return {
    domain: "action",
    async search(query: SearchQuery) {
      if (query.signal?.aborted) return [];
      const limit = query.limitPerDomain ?? DEFAULT_PROVIDER_LIMIT;
      return searchCommands(query.text, options)
        .slice(0, Math.max(0, limit))
        .map(({ command, score }) => commandToHit(command, score));
    },
  };
}
