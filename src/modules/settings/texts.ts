// Every text of the settings screen, in one place. Texts that name the system take its label
// from the platform ("Linux"), never a system's name written here.
import type { Capability } from "@norvel/types";

export type SectionId = "account" | "appearance" | "notifications" | "system" | "services" | "mail" | "ai" | "privacy" | "about";

export const SECTION_LABELS: Readonly<Record<Exclude<SectionId, "system">, string>> = {
  account: "Compte",
  appearance: "Apparence",
  notifications: "Notifications",
  services: "Comptes et services",
  mail: "Messagerie",
  ai: "NorvelIA",
  privacy: "Confidentialité et sécurité",
  about: "À propos",
};

export const FAMILIES: readonly { readonly prefix: string; readonly label: string }[] = [
  { prefix: "mail.", label: "Messagerie" },
  { prefix: "cloud.", label: "Cloud" },
  { prefix: "calendar.", label: "Agenda" },
  { prefix: "tasks.", label: "Tâches" },
  { prefix: "contacts.", label: "Contacts" },
  { prefix: "search.", label: "Recherche" },
  { prefix: "ai.", label: "NorvelIA" },
];

export const inFamily = (prefix: string) => (c: Capability) => c.startsWith(prefix);

export const T = {
  sections: "Sections des paramètres",
  owner: (org: string) => `${org} — propriétaire`,
  security: "Sécurité du compte",
  changePassword: "Changer le mot de passe",
  twoFactor: "Gérer la double authentification",
  serverNeeded: "Connexion au service nécessaire",
  changePasswordText: "Le changement de mot de passe passe par le serveur NorvelSuite, qui n’est pas encore configuré.",
  twoFactorText: "La double authentification se règle sur le serveur NorvelSuite.",

  theme: "Thème",
  themes: { light: "Clair", dark: "Sombre", system: "Système" },
  density: "Densité",
  densityText: "Une densité compacte affiche davantage de lignes.",
  densityLabel: "Densité de l’interface",
  densities: { comfortable: "Confortable", compact: "Compacte" },

  notificationsNone: "NorvelSuite n’envoie pas encore de notification de bureau.",
  notificationsLater:
    "Les rappels d’agenda et les alertes de nouveau message viendront dans une prochaine version. Vous pouvez vérifier dès maintenant que votre système les autorisera.",
  testNotification: "Envoyer une notification de test",
  refused: "Autorisation refusée par le système.",
  testTitle: "NorvelSuite",
  testBody: "Voici à quoi ressemble une notification.",
  testFailed: "La notification n’a pas pu être envoyée",

  autostart: "Démarrer avec le système",
  autostartText: "NorvelSuite se lance à l’ouverture de votre session.",
  autostartFailed: "Le démarrage avec la session n’a pas pu être modifié",

  servicesSubtitle: "Ce que la source de données actuelle sait réellement faire.",
  demo: "Mode démonstration",
  connected: "Service connecté",
  demoText: "Aucun serveur n’est connecté. Les données affichées sont fictives et les modifications ne quittent pas cette fenêtre.",
  served: "servi",
  notServed: "non servi",

  mailSubtitle: "Le compte utilisé pour lire vos messages.",

  provider: "Fournisseur",
  reachable: "Joignable",
  unreachable: "Injoignable",
  sovereign: "souverain",
  noProvider: "Aucun assistant n’est disponible avec ce serveur.",
  trust: "Confiance",
  alwaysAsk: "Toujours demander avant une action",
  alwaysAskText:
    "Ce réglage ne peut pas être désactivé : aucune action modifiant vos données n’est exécutée sans votre accord explicite. C’est une garantie du produit, pas une préférence.",

  wherePassword: "Où vit votre mot de passe",
  store: "Magasin",
  checking: "Vérification…",
  noStore: "Aucun magasin sécurisé",
  protection: "Protection",
  protectedBySystem: "Assurée par le système d’exploitation",
  notProtected: "Aucune : aucun magasin sécurisé ne répond",
  appFiles: "Fichiers de l’application",
  noPasswordInFiles: "Aucun mot de passe n’y est écrit",
  // The Linux store is the session's Secret Service (GNOME Keyring, KWallet…), not a browser's.
  privacyText:
    "NorvelSuite ne conserve jamais votre mot de passe dans ses propres fichiers. Il est confié au trousseau de clés de votre session (le service Secret Service du système), et n’en ressort que pour ouvrir une session avec votre serveur.",
  sessionPassword: "Mot de passe de cette session",
  inSessionMemory: "Dans la mémoire de cette session",
  inStore: (label: string) => `Dans le ${label}`,
  privacyMemory:
    "NorvelSuite ne conserve jamais votre mot de passe dans ses propres fichiers. Celui de cette session n’a pas été confié au trousseau de clés : il n’est gardé que dans la mémoire de cette session, et il vous sera redemandé au prochain démarrage.",
  privacyNoStore:
    "NorvelSuite ne conserve jamais votre mot de passe dans ses propres fichiers. Aucun trousseau de clés ne répond sur cette session : votre mot de passe n’est gardé que dans la mémoire de cette session, et il vous sera redemandé au prochain démarrage.",

  version: "Version",
  system: "Système",
  runtime: "Exécution",
  nativeApp: "Application native",
  browser: "Navigateur",
  checkUpdates: "Rechercher les mises à jour",
  upToDate: "NorvelSuite est à jour.",
  unsupported: "Les mises à jour automatiques ne sont pas disponibles ici.",
  found: (v: string) => `Version ${v} disponible.`,
  signed: "La mise à jour est signée : NorvelSuite vérifie cette signature avant de l’installer, et refuse tout paquet qui n’est pas le nôtre.",
  install: "Installer et redémarrer",
  download: "Téléchargement",
  restarts: " — l’application redémarrera toute seule.",
} as const;
