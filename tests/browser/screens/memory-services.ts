// In-memory calendar, tasks and contacts services around a fixed Thursday, 3 September 2026:
// enough for the screens to be drawn, written to and looked at. Every other port refuses.
import { inertAssistant, refusingService, type CalendarService, type ContactsService, type Services, type TasksService } from "@norvel/core";
import { ok, type Calendar, type CalendarEvent, type Contact, type Task, type TaskList } from "@norvel/types";

/** The members given, every other one refusing as a server without that feature would. */
function partly<T extends object>(what: string, given: Partial<T>): T {
  const refusing = refusingService<T>(what, "Indisponible ici.");
  return new Proxy(given as T, {
    get: (target, property) => (property in target ? target[property as keyof T] : refusing[property as keyof T]),
  });
}

const at = (day: number, h: number, m = 0) => new Date(2026, 8, day, h, m).toISOString();
const STAMP = "2026-09-01T08:00:00.000Z";

// 10:20 in Paris.
export const TODAY = new Date("2026-09-03T08:20:00Z");

const calendars: Calendar[] = [
  { id: "perso", name: "Personnel", color: "#2D91D9", kind: "personal", ownerId: "anne", writable: true, visible: true },
  { id: "equipe", name: "Équipe", color: "#C6453F", kind: "shared", ownerId: "paul", writable: true, visible: true },
  { id: "feries", name: "Jours fériés", color: "#34A75F", kind: "subscribed", ownerId: "anne", writable: false, visible: true },
];

function event(id: string, calendarId: string, title: string, start: string, end: string, extra: Partial<CalendarEvent> = {}): CalendarEvent {
  return { id, calendarId, title, start, end, allDay: false, attendees: [], recurrenceRule: null, reminders: [], status: "confirmed", createdAt: STAMP, updatedAt: STAMP, ...extra };
}

const events: CalendarEvent[] = [
  event("e1", "equipe", "Point d’équipe", new Date(2026, 7, 31, 9).toISOString(), new Date(2026, 7, 31, 9, 30).toISOString()),
  event("e2", "perso", "Dentiste", at(1, 8, 30), at(1, 9, 15), { location: "12 rue Victor-Hugo" }),
  event("e3", "equipe", "Revue de projet", at(3, 9), at(3, 10), {
    location: "Salle Lumière",
    description: "Avancement du lot 2\nPlanning de la recette",
    meetingUrl: "https://visio.norvel.test/revue",
    attendees: [
      { email: "paul@norvel.test", name: "Paul Girard", status: "accepted", organizer: true, optional: false },
      { email: "anne@norvel.test", name: "Anne Moreau", status: "needs_action", organizer: false, optional: false },
      { email: "lea@norvel.test", name: "Léa Martin", status: "declined", organizer: false, optional: false },
    ],
  }),
  event("e4", "perso", "Appel fournisseur", at(3, 9, 30), at(3, 11)),
  event("e5", "equipe", "Déjeuner client", at(3, 12, 30), at(3, 14), { location: "Brasserie du Parc" }),
  event("e6", "perso", "Course à pied", at(4, 18), at(4, 19)),
  event("e7", "feries", "Rentrée scolaire", at(1, 0), at(2, 0), { allDay: true }),
  event("e8", "equipe", "Comité de pilotage", at(10, 14), at(10, 16)),
  event("e9", "perso", "Anniversaire de Léa", at(12, 0), at(13, 0), { allDay: true }),
  event("e10", "equipe", "Atelier", at(3, 10, 30), at(3, 11, 30)),
  event("e11", "equipe", "Formation", at(17, 9), at(17, 17)),
  event("e12", "perso", "Salon de l’habitat", at(5, 10), at(5, 12)),
];

const calendar = partly<CalendarService>("L’agenda", {
  listCalendars: async () => ok(calendars),
  listEvents: async (range) =>
    ok(events.filter((e) => e.start < range.to && e.end > range.from).sort((a, b) => a.start.localeCompare(b.start))),
  createEvent: async (input) => {
    const created = event(`n${events.length}`, input.calendarId, input.title, input.start, input.end, {
      allDay: input.allDay ?? false,
      ...(input.location ? { location: input.location } : {}),
    });
    events.push(created);
    return ok(created);
  },
  respondToInvite: async (id, status) => {
    const i = events.findIndex((e) => e.id === id);
    const e = events[i]!;
    events[i] = { ...e, attendees: e.attendees.map((a) => (a.email === "anne@norvel.test" ? { ...a, status } : a)) };
    return ok({ organizerTold: true });
  },
  findFreeSlots: async (query) => ok([{ start: query.from, end: new Date(Date.parse(query.from) + query.durationMinutes * 60_000).toISOString() }]),
});

const lists: TaskList[] = [
  { id: "perso", name: "Personnel", color: "#2D91D9", shared: false, taskCount: 3 },
  { id: "pro", name: "Travail", color: "#C6453F", shared: true, taskCount: 3 },
];

function task(id: string, title: string, extra: Partial<Task> = {}): Task {
  return { id, listId: "pro", parentId: null, title, status: "todo", priority: "none", dueAt: null, completedAt: null, assigneeId: null, recurrenceRule: null, reminders: [], subtaskIds: [], createdAt: STAMP, updatedAt: STAMP, ...extra };
}

const tasks: Task[] = [
  task("t1", "Envoyer le devis à Durand & Fils", { dueAt: at(2, 18), priority: "urgent" }),
  task("t2", "Préparer la revue de projet", { dueAt: at(3, 18), priority: "high", subtaskIds: ["t2a", "t2b"], notes: "Reprendre les chiffres du lot 2." }),
  task("t3", "Appeler le plombier", { listId: "perso", dueAt: at(3, 12) }),
  task("t4", "Réserver le train pour Lyon", { listId: "perso", dueAt: at(7, 18), priority: "low" }),
  task("t5", "Répondre à Léa", { dueAt: at(8, 18), origin: { kind: "email", refId: "m1", label: "Planning de septembre" } }),
  task("t6", "Trier les photos de l’été", { listId: "perso" }),
];

const tasksService = partly<TasksService>("Les tâches", {
  listLists: async () => ok(lists),
  listTasks: async (query) => {
    const items = tasks.filter((t) =>
      (query.status === "done" ? t.status === "done" : t.status !== "done") && (!query.listId || t.listId === query.listId),
    );
    return ok({ items, nextCursor: null, total: items.length });
  },
  createTask: async (input) => {
    const created = task(`t${tasks.length + 1}`, input.title, { listId: input.listId, priority: input.priority ?? "none", dueAt: input.dueAt ?? null });
    tasks.push(created);
    return ok(created);
  },
  updateTask: async (id, patch) => {
    const i = tasks.findIndex((t) => t.id === id);
    tasks[i] = { ...tasks[i]!, ...(patch.title !== undefined ? { title: patch.title.trim() } : {}), ...(patch.notes !== undefined ? { notes: patch.notes } : {}) };
    return ok(tasks[i]!);
  },
  setStatus: async (id, status) => {
    const i = tasks.findIndex((t) => t.id === id);
    tasks[i] = { ...tasks[i]!, status };
    return ok(tasks[i]!);
  },
});

function contact(id: string, firstName: string, lastName: string, extra: Partial<Contact> = {}): Contact {
  return { id, firstName, lastName, displayName: `${firstName} ${lastName}`.trim(), emails: [], phones: [], addresses: [], favorite: false, avatarUrl: null, groups: [], createdAt: STAMP, updatedAt: STAMP, ...extra };
}

const contacts: Contact[] = [
  contact("c1", "Bernard", "Durand", {
    company: "Durand & Fils",
    jobTitle: "Gérant",
    emails: [{ label: "Professionnel", address: "bernard@durand.test" }],
    phones: [{ label: "Mobile", number: "+33 6 12 34 56 78" }, { label: "Professionnel", number: "04 78 00 00 00" }],
    addresses: [{ label: "Professionnel", street: "12 rue de la République", postalCode: "69002", city: "Lyon", country: "France" }],
    notes: "Préfère être appelé le matin.\nDevis en cours.",
    groups: ["Clients"],
    favorite: true,
    avatarUrl: "https://tracker.example/pixel.png",
  }),
  contact("c2", "Léa", "Martin", { jobTitle: "Cheffe de projet", company: "NorvelSuite", emails: [{ label: "Professionnel", address: "lea@norvel.test" }], groups: ["Équipe"] }),
  contact("c3", "Paul", "Girard", { emails: [{ label: "Personnel", address: "paul@girard.test" }], groups: ["Partenaires"] }),
  contact("c4", "Émilie", "Étienne", { company: "Bâtiments Réunis", groups: ["Fournisseurs"] }),
  contact("c5", "", "", { displayName: "Imprimerie Moderne", company: "Imprimerie Moderne" }),
  contact("c6", "Karim", "Benali", { favorite: true, phones: [{ label: "Mobile", number: "07 11 22 33 44" }] }),
];

const contactsService = partly<ContactsService>("Les contacts", {
  list: async (query) => {
    const search = query.search?.toLowerCase();
    const items = contacts
      .filter((c) => (!search || c.displayName.toLowerCase().includes(search)) && (!query.favoritesOnly || c.favorite) && (!query.group || c.groups.includes(query.group)))
      .sort((a, b) => (a.lastName || a.displayName).localeCompare(b.lastName || b.displayName, "fr"));
    return ok({ items, nextCursor: null, total: items.length });
  },
  setFavorite: async (id, favorite) => {
    const i = contacts.findIndex((c) => c.id === id);
    contacts[i] = { ...contacts[i]!, favorite };
    return ok(undefined);
  },
});

export function memoryServices(): Services {
  const refusing = <T extends object>(what: string) => refusingService<T>(what, "Indisponible ici.");
  return {
    auth: partly<Services["auth"]>("La session", {
      currentUser: () => ({
        id: "anne",
        organizationId: "norvel",
        email: "anne@norvel.test",
        displayName: "Anne Moreau",
        firstName: "Anne",
        lastName: "Moreau",
        avatarUrl: null,
        role: "user",
        permissions: [],
        locale: "fr-FR",
        timezone: "Europe/Paris",
        twoFactorEnabled: false,
        createdAt: STAMP,
      }),
      restore: async () => ok(null),
    }),
    mail: refusing("Le courrier"),
    cloud: refusing("Le cloud"),
    documents: refusing("Les documents"),
    calendar,
    tasks: tasksService,
    contacts: contactsService,
    search: refusing("La recherche"),
    activity: refusing("L’activité"),
    ai: inertAssistant(),
    capabilities: new Set(["calendar.read", "calendar.write", "tasks.read", "tasks.write", "contacts.read", "contacts.write"]),
    backendLabel: "Écrans de test",
    isDemo: true,
  };
}
