// The demonstration task lists: worksites, the owner's own list, paperwork and the team's list.
import type { Task, TaskList, TaskOrigin, TaskPriority, TaskStatus } from "@norvel/types";
import { OWNER_SHORT_ID } from "../auth/demo-auth/data";
import { typographier } from "./typography";

export const MAINTENANT = "2026-09-03T09:12:00.000Z";
const NOW_MS = Date.parse(MAINTENANT);
const DAY = 86_400_000;

export const TASK_LISTS: readonly TaskList[] = [
  { id: "lst-mes-taches", name: "Mes tâches", color: "#2D91D9", shared: false, taskCount: 0 },
  { id: "lst-chantiers", name: "Chantiers", color: "#D47E1D", shared: false, taskCount: 0 },
  { id: "lst-administratif", name: "Administratif", color: "#5A5E65", shared: false, taskCount: 0 },
  { id: "lst-equipe", name: "Équipe", color: "#99211F", shared: true, taskCount: 0 },
];

const LISTS = { m: "lst-mes-taches", c: "lst-chantiers", a: "lst-administratif", e: "lst-equipe" } as const;
const STATUS: Readonly<Record<string, TaskStatus>> = { t: "todo", d: "done", p: "in_progress", x: "cancelled" };
const PRIORITY: Readonly<Record<string, TaskPriority>> = { n: "normal", h: "high", l: "low", u: "urgent", "0": "none" };
const WHO: Readonly<Record<string, string>> = {
  o: OWNER_SHORT_ID,
  th: "usr-thomas",
  so: "usr-sophie",
  ma: "usr-mathieu",
  lu: "usr-lucas",
  ni: "usr-nicolas",
  am: "usr-amandine",
  ju: "usr-julie",
};

interface Options {
  readonly parent?: string;
  readonly notes?: string;
  readonly reminders?: readonly string[];
  readonly origin?: TaskOrigin;
  readonly rule?: string;
  readonly completed?: string;
  readonly created?: string;
}

type Row = readonly [slug: string, list: keyof typeof LISTS, title: string, status: string, priority: string, due: string, who: string, options?: Options];

const ROWS: readonly Row[] = [
  // Worksites (15).
  ["rousseau-decoupe", "c", "Lancer la découpe Rousseau (indice C)", "p", "h", "2026-09-04T15:00:00.000Z", "ma", { notes: "Plans indice C reçus de l'architecte le 1er septembre : îlot à 94 cm." }],
  ["rousseau-ilot", "c", "Îlot Rousseau : fabrication", "t", "h", "2026-09-08T15:00:00.000Z", "th"],
  ["rousseau-ilot-caissons", "c", "Assembler les caissons de l'îlot", "t", "n", "2026-09-07T15:00:00.000Z", "ma", { parent: "rousseau-ilot" }],
  ["rousseau-ilot-facades", "c", "Plaquer les façades de l'îlot", "t", "n", "2026-09-08T15:00:00.000Z", "ni", { parent: "rousseau-ilot" }],
  ["rousseau-ilot-gaines", "c", "Réserver le passage des gaines avec Karim", "d", "n", "2026-09-02T15:00:00.000Z", "th", { parent: "rousseau-ilot", completed: "2026-08-31T14:20:00.000Z" }],
  ["quartz-livraison", "c", "Confirmer la nouvelle date de livraison du quartz", "t", "u", "2026-09-03T15:00:00.000Z", "o", { notes: "La marbrerie annonce le 18 septembre au lieu du 16." }],
  ["delmas-lot3", "c", "Delmas : poser les portes coulissantes (lot 3)", "t", "n", "2026-09-04T15:00:00.000Z", "ni"],
  ["delmas-reserves", "c", "Lever les réserves du lot 2 chez Delmas", "t", "h", "2026-08-31T15:00:00.000Z", "ni"],
  ["verdier-plans-3d", "c", "Plans 3D cuisine Verdier", "d", "n", "2026-09-01T15:00:00.000Z", "am", { completed: "2026-09-01T15:40:00.000Z" }],
  ["roux-fabrication", "c", "Fabriquer les bureaux de la SCI Les Tilleuls", "t", "n", "", "ma"],
  ["roux-quincaillerie", "c", "Commander la quincaillerie des bureaux Roux", "t", "n", "2026-08-28T15:00:00.000Z", "lu"],
  ["ecole-visite", "c", "Préparer la visite de site de l'école", "d", "h", "2026-09-08T15:00:00.000Z", "th", { completed: "2026-09-02T10:40:00.000Z" }],
  ["charnieres-retrait", "c", "Retirer les charnières invisibles au comptoir", "d", "l", "2026-09-03T15:00:00.000Z", "lu", { completed: "2026-09-03T07:55:00.000Z" }],
  ["rousseau-reception", "c", "Préparer le procès-verbal de réception Rousseau", "t", "n", "", "th", { notes: "Reprendre le modèle de PV et la liste des réserves éventuelles." }],
  ["fourgon-reservation", "c", "Réserver le fourgon pour la semaine 38", "d", "n", "", "so", { completed: "2026-08-31T08:30:00.000Z", origin: { kind: "email", refId: "msg-014", label: "Re: Planning de pose septembre" } }],

  // The owner's own list (12).
  ["relance-verdier", "m", "Envoyer le devis mis à jour à Mme Verdier", "t", "u", "2026-09-04T08:00:00.000Z", "o", {
    notes: "Devis_Verdier_2026-04.pdf avec massif pour le dressing, plaqué pour la cuisine et éclairage LED.",
    reminders: ["2026-09-04T06:30:00.000Z"],
    origin: { kind: "email", refId: "msg-005", label: "Re: Devis d'avril — quelques questions" },
  }],
  ["rappel-fontaine", "m", "Rappeler M. Fontaine pour la bibliothèque", "t", "h", "2026-09-03T15:00:00.000Z", "o", { reminders: ["2026-09-03T12:00:00.000Z"] }],
  ["reponse-herve", "m", "Terminer la réponse à M. Hervé (meuble TV)", "t", "h", "2026-09-04T15:00:00.000Z", "o"],
  ["devis-garnier", "m", "Chiffrer le placard sous escalier Garnier", "t", "n", "", "o", { notes: "Métré le 8 septembre : trois placards, deux tiroirs, façades laquées." }],
  ["plaqueuse-devis", "m", "Réunir trois devis de plaqueuse de chants", "p", "h", "2026-09-14T15:00:00.000Z", "o", { notes: "Pour le rendez-vous avec le cabinet Giraud le 15 septembre." }],
  ["point-hebdo", "m", "Préparer le point d'équipe du lundi", "t", "n", "2026-09-04T14:00:00.000Z", "o", { rule: "FREQ=WEEKLY;BYDAY=FR" }],
  ["plaqueuse-devis-neuve", "m", "Demander le devis de Machines Bois Ouest", "t", "n", "", "o", { parent: "plaqueuse-devis" }],
  ["photos-realisations", "m", "Choisir les photos de réalisations pour le site", "t", "l", "", "o"],
  ["lecture-ccap", "m", "Relire le CCAP de l'école Brossolette", "d", "n", "2026-08-28T15:00:00.000Z", "o", { completed: "2026-08-28T16:10:00.000Z" }],
  ["plaqueuse-devis-occasion", "m", "Chercher une plaqueuse d'occasion", "t", "l", "", "o", { parent: "plaqueuse-devis" }],
  ["assistant-verdier", "m", "Préparer les questions pour la visio Verdier", "d", "n", "2026-09-03T11:00:00.000Z", "o", { completed: "2026-09-03T08:40:00.000Z", origin: { kind: "ai", label: "NorvelIA" } }],
  ["lecture-lettre", "m", "Lire la Lettre de l'Agencement", "t", "0", "", "o"],

  // Paperwork (11).
  ["offre-ecole", "a", "Remettre l'offre de l'école Brossolette", "t", "h", "2026-09-25T10:00:00.000Z", "o", { reminders: ["2026-09-24T07:00:00.000Z"], notes: "Remise avant le 25 septembre à 12:00 sur la plateforme de la commune." }],
  ["offre-ecole-memoire", "a", "Rédiger le mémoire technique", "t", "h", "2026-09-22T15:00:00.000Z", "ju", { parent: "offre-ecole" }],
  ["offre-ecole-prix", "a", "Compléter le bordereau de prix", "t", "h", "2026-09-23T15:00:00.000Z", "am", { parent: "offre-ecole" }],
  ["offre-ecole-attestations", "a", "Joindre les attestations d'assurance et de régularité", "t", "n", "2026-09-23T15:00:00.000Z", "so", { parent: "offre-ecole" }],
  ["rc-decennale", "a", "Renouveler la RC décennale", "d", "h", "2026-08-31T15:00:00.000Z", "so", { completed: "2026-08-06T09:15:00.000Z" }],
  ["attestation-2027", "a", "Recevoir l'attestation d'assurance 2027", "t", "n", "", "so"],
  ["notes-frais", "a", "Retrouver le ticket de péage du 19 août", "t", "l", "2026-08-29T15:00:00.000Z", "o"],
  ["facture-roux", "a", "Suivre le paiement de l'acompte Roux", "t", "n", "", "so"],
  ["cfe", "a", "Payer la CFE 2026", "t", "n", "2026-10-22T15:00:00.000Z", "so", { notes: "Avant le 15 décembre, mais à caler sur la trésorerie d'octobre." }],
  ["tva-aout", "a", "Déclaration de TVA d'août", "t", "h", "2026-08-30T15:00:00.000Z", "so"],
  ["dossier-apprentissage", "a", "Dossier d'apprentissage de Lucas", "x", "n", "", "so", { notes: "Remplacé par le dossier de la chambre de métiers." }],

  // The team's list (10).
  ["securite-epi", "e", "Faire le point sur les EPI", "t", "n", "2026-09-07T06:00:00.000Z", "th", { notes: "Gants anti-coupure, lunettes et casques antibruit à renouveler." }],
  ["sst-inscriptions", "e", "Inscrire l'équipe au recyclage SST", "d", "n", "2026-09-01T15:00:00.000Z", "so", { completed: "2026-08-27T10:00:00.000Z", created: "2026-08-20T09:00:00.000Z" }],
  ["aspiration", "e", "Nettoyer les filtres de l'aspiration", "t", "l", "2026-09-01T15:00:00.000Z", "lu"],
  ["affutage", "e", "Envoyer les lames à l'affûtage", "t", "n", "2026-09-02T15:00:00.000Z", "ma"],
  ["plaqueuse-sav", "e", "Suivre l'intervention du SAV sur la plaqueuse", "p", "u", "2026-09-07T15:00:00.000Z", "ma", { reminders: ["2026-09-07T06:30:00.000Z"] }],
  ["conges-toussaint", "e", "Mettre à jour le planning des congés de la Toussaint", "d", "l", "", "so", { completed: "2026-08-24T12:05:00.000Z" }],
  ["inventaire", "e", "Inventaire des consommables", "t", "n", "", "ni"],
  ["stand-echantillons", "e", "Fabriquer les échantillons du stand", "t", "n", "", "ju"],
  ["stand-echantillons-chene", "e", "Échantillons chêne huilé et verni", "d", "l", "", "lu", { parent: "stand-echantillons", completed: "2026-09-02T16:00:00.000Z" }],
  ["stand-echantillons-noyer", "e", "Échantillons noyer", "t", "l", "", "lu", { parent: "stand-echantillons", reminders: ["2026-09-10T07:00:00.000Z"], created: "2026-08-28T08:00:00.000Z" }],
];

function build(): Task[] {
  const tasks: Task[] = ROWS.map(([slug, list, title, status, priority, due, who, o = {}]) => {
    const dueAt = due === "" ? null : due;
    const completedAt = o.completed ?? null;
    const createdAt =
      o.created ??
      new Date((dueAt ? Date.parse(dueAt) : completedAt ? Date.parse(completedAt) : NOW_MS) - 6 * DAY).toISOString();
    const task: Task = {
      id: `tsk-${slug}`,
      listId: LISTS[list],
      parentId: o.parent ? `tsk-${o.parent}` : null,
      title: typographier(title),
      ...(o.notes ? { notes: typographier(o.notes) } : {}),
      status: STATUS[status]!,
      priority: PRIORITY[priority]!,
      dueAt,
      completedAt,
      assigneeId: WHO[who]!,
      recurrenceRule: o.rule ?? null,
      reminders: o.reminders ?? [],
      subtaskIds: [],
      origin: o.origin ? { ...o.origin, ...(o.origin.label ? { label: typographier(o.origin.label) } : {}) } : { kind: "manual" },
      createdAt,
      updatedAt: completedAt ?? createdAt,
    };
    return task;
  });
  return tasks.map((task) => ({ ...task, subtaskIds: tasks.filter((t) => t.parentId === task.id).map((t) => t.id) }));
}

export const TASKS: readonly Task[] = build();
