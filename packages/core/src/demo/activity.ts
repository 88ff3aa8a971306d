// The demonstration's recent-activity feed of the last four days, and its in-memory service.
import { ok, type ActivityItem } from "@norvel/types";
import type { ActivityService } from "../ports/activity";
import { typographier } from "./typography";

export const MAINTENANT = "2026-09-03T09:12:00.000Z";

type Row = readonly [at: string, kind: ActivityItem["kind"], title: string, subtitle: string, actor: string, target: ActivityItem["target"]];

const ROWS: readonly Row[] = [
  ["2026-08-31T14:40:00.000Z", "event_created", "Point architecte — Rousseau indice B", "Atelier Marchal Agencement", "Julien Marchal", { module: "calendar", entityId: "evt-visio-architecte-rousseau" }],
  ["2026-08-31T15:05:00.000Z", "task_completed", "Réserver le passage des gaines avec Karim", "Chantiers", "Thomas Lefort", { module: "tasks", entityId: "tsk-rousseau-ilot-gaines" }],
  ["2026-08-31T16:30:00.000Z", "file_modified", "CR_reunion_chantier_2026-08-31.docx", "Chantiers 2026 / 2026-09 Cuisine Rousseau / Comptes rendus", "Thomas Lefort", { module: "cloud" }],
  ["2026-09-01T07:45:00.000Z", "email_received", "Re: Chantier Rousseau — plans cuisine indice B", "Hélène Dufresne, Dufresne Architectes", "Hélène Dufresne", { module: "mail", params: { folder: "inbox" } }],
  ["2026-09-01T08:20:00.000Z", "task_created", "Lancer la découpe Rousseau (indice C)", "Chantiers", "Julien Marchal", { module: "tasks", entityId: "tsk-rousseau-decoupe" }],
  ["2026-09-01T10:10:00.000Z", "file_created", "Plan_cuisine_indiceC.pdf", "Chantiers 2026 / 2026-09 Cuisine Rousseau / Plans", "Julien Marchal", { module: "cloud" }],
  ["2026-09-01T15:40:00.000Z", "task_completed", "Plans 3D cuisine Verdier", "Chantiers", "Amandine Roy", { module: "tasks", entityId: "tsk-verdier-plans-3d" }],
  ["2026-09-01T16:05:00.000Z", "email_sent", "Re: Chantier Rousseau — plans cuisine indice B", "À Hélène Dufresne", "Julien Marchal", { module: "mail", params: { folder: "sent" } }],
  ["2026-09-02T07:40:00.000Z", "event_updated", "Rappeler M. Fontaine (bibliothèque)", "Annulé", "Julien Marchal", { module: "calendar", entityId: "evt-rdv-fontaine-appel" }],
  ["2026-09-02T08:15:00.000Z", "contact_created", "Éric Fontaine", "Clients — Fontaine Conseil", "Julie Marchand", { module: "contacts", entityId: "ctc-eric-fontaine" }],
  ["2026-09-02T10:40:00.000Z", "task_completed", "Préparer la visite de site de l'école", "Chantiers", "Thomas Lefort", { module: "tasks", entityId: "tsk-ecole-visite" }],
  ["2026-09-02T12:10:00.000Z", "file_shared", "Photos", "Lien public — 2026-09 Cuisine Rousseau", "Julien Marchal", { module: "cloud" }],
  ["2026-09-02T14:25:00.000Z", "file_deleted", "Brouillon_CR_lot3.docx", "Chantiers 2026 / 2026-08 Bibliothèque Delmas / Comptes rendus", "Nicolas Petit", { module: "cloud", params: { view: "trash" } }],
  ["2026-09-02T16:00:00.000Z", "task_completed", "Échantillons chêne huilé et verni", "Équipe", "Lucas Moreau", { module: "tasks", entityId: "tsk-stand-echantillons-chene" }],
  ["2026-09-02T16:20:00.000Z", "event_updated", "Pose du plan de travail quartz — Rousseau", "Déplacé au 18 septembre", "Thomas Lefort", { module: "calendar", entityId: "evt-pose-plan-quartz" }],
  ["2026-09-02T17:30:00.000Z", "email_sent", "Re: Facture d'acompte — agencement des bureaux", "À Isabelle Roux, SCI Les Tilleuls", "Julien Marchal", { module: "mail", params: { folder: "sent" } }],
  ["2026-09-03T06:45:00.000Z", "event_created", "Rendez-vous M. Fontaine — bibliothèque", "Atelier Marchal Agencement", "Julie Marchand", { module: "calendar", entityId: "evt-rdv-fontaine" }],
  ["2026-09-03T07:10:00.000Z", "file_modified", "Planning_chantiers_2026.xlsx", "Chantiers 2026", "Thomas Lefort", { module: "cloud" }],
  ["2026-09-03T07:55:00.000Z", "task_created", "Confirmer la nouvelle date de livraison du quartz", "Chantiers", "Thomas Lefort", { module: "tasks", entityId: "tsk-quartz-livraison" }],
  ["2026-09-03T08:40:00.000Z", "ai_action", "Questions préparées pour la visio Verdier", "Tâche créée après votre validation", "Assistant NorvelSuite", { module: "ai" }],
  ["2026-09-03T08:50:00.000Z", "file_created", "Devis_Verdier_2026-09_mise_a_jour.docx", "Clients / Verdier / Devis", "Julien Marchal", { module: "cloud" }],
  ["2026-09-03T09:02:00.000Z", "email_received", "Votre relevé de compte d'août est disponible", "Banque Régionale de l'Ouest", "Banque Régionale de l'Ouest", { module: "mail", params: { folder: "inbox" } }],
];

/** Newest first, as the feed is read. */
export const ACTIVITY: readonly ActivityItem[] = ROWS.map(([at, kind, title, subtitle, actorName, target], i) => ({
  id: `act-${String(i + 1).padStart(2, "0")}`,
  kind,
  title: typographier(title),
  subtitle: typographier(subtitle),
  actorName: typographier(actorName),
  at,
  target,
})).sort((a, b) => b.at.localeCompare(a.at));

export function createDemoActivityService(): ActivityService {
  const feed = ACTIVITY.map((item) => ({ ...item }));
  return {
    async recent(limit) {
      const count = limit !== undefined && limit > 0 ? Math.trunc(limit) : 20;
      return ok(feed.slice(0, count).map((item) => ({ ...item })));
    },
  };
}
