// Every text of the tasks screen, in one place.
import type { TaskOriginKind, TaskPriority } from "@norvel/types";
import type { BadgeVariant } from "@norvel/ui";

export type TaskView = "today" | "week" | "late" | "all" | "done";

export const VIEWS: readonly { value: TaskView; label: string }[] = [
  { value: "today", label: "Aujourd’hui" },
  { value: "week", label: "Cette semaine" },
  { value: "late", label: "En retard" },
  { value: "all", label: "Toutes" },
  { value: "done", label: "Terminées" },
];

export const PRIORITY_BADGES: Partial<Record<TaskPriority, { label: string; variant: BadgeVariant }>> = {
  urgent: { label: "Urgent", variant: "danger" },
  high: { label: "Haute", variant: "warning" },
  low: { label: "Basse", variant: "warning" },
};

export const ORIGIN_LABELS: Readonly<Record<Exclude<TaskOriginKind, "manual">, string>> = {
  email: "Créée depuis un message",
  ai: "Créée par NorvelIA",
  event: "Créée depuis un événement",
};

export const T = {
  screen: "Tâches",
  views: "Vues",
  lists: "Listes",
  addLabel: "Ajouter une tâche",
  addPlaceholder: "Ajouter une tâche…",
  add: "Ajouter",
  hint: "Astuce : « !urgent » fixe la priorité, « demain » ou « vendredi » en fin de phrase fixe l’échéance.",
  noListPlaceholder: "Créez d’abord une liste",
  noListHint: "Aucune liste de tâches sur ce serveur : une tâche a besoin d’une liste pour exister.",
  addFailed: (title: string, reason: string) => `La tâche « ${title} » n’a pas été ajoutée. ${reason}`,
  addedElsewhere: (title: string, here: string, there: string) =>
    `La tâche « ${title} » est ajoutée, mais elle n’entre pas dans « ${here} » : elle figure dans « ${there} ».`,
  showThere: "Y aller",
  groups: { late: "En retard", today: "Aujourd’hui", later: "À venir", undated: "Sans échéance" },
  finish: (title: string) => `Terminer « ${title} »`,
  subtasks: (n: number) => (n === 1 ? "1 sous-tâche" : `${n} sous-tâches`),
  finished: "Tâche terminée",
  reopened: "Tâche rouverte",
  finishFailed: "La tâche n’a pas pu être terminée",
  reopenFailed: "La tâche n’a pas pu être rouverte",
  titleField: "Titre de la tâche",
  notes: "Notes",
  notesPlaceholder: "Notes…",
  seeOrigin: "Voir l’origine",
  remove: "Supprimer",
  removeFailed: "La tâche n’a pas pu être supprimée",
  saving: "Enregistrement…",
  saveFailed: "Modification non enregistrée",
  blankTitle: "Une tâche a besoin d’un titre : le titre vide n’est pas enregistré.",
  takeStored: "Reprendre la version enregistrée",
  errorTitle: "Vos tâches n’ont pas pu être chargées",
  noListsTitle: "Aucune liste de tâches",
  noListsText:
    "Vos tâches sont rangées dans des listes, enregistrées sur votre serveur NorvelCloud à côté de vos agendas. Il n’en existe encore aucune.",
  createList: "Créer la liste « Mes tâches »",
  creatingList: "Création…",
  defaultListName: "Mes tâches",
  createListFailed: "La liste n’a pas pu être créée",
  nothingToday: "Rien pour aujourd’hui",
  nothingHere: "Aucune tâche ici",
  nothingText: "Écrivez ce que vous avez à faire dans le champ ci-dessus ; l’échéance et la priorité se lisent au passage.",
  detail: "Détail de la tâche",
  closeDetail: "Fermer le détail",
  dropTaskTitle: "Abandonner cette tâche ?",
  dropTask: (text: string) => `« ${text} » n’a pas été ajoutée à vos tâches.`,
  dropEditTitle: "Abandonner vos modifications ?",
  dropEdit: "Le titre ou les notes saisis n’ont pas pu être enregistrés sur le serveur.",
} as const;
