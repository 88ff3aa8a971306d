// The module table: one row per module whose screen has landed. A module without a row is not
// offered (no sidebar entry, no shortcut); adding one means adding its row here, nothing else.
import { createContext, useContext, type ComponentType } from "react";
import type { ModuleId } from "@norvel/types";

export const MODULE_LABELS: Readonly<Record<ModuleId, string>> = {
  home: "Accueil",
  mail: "Mail",
  cloud: "Cloud",
  calendar: "Agenda",
  tasks: "Tâches",
  contacts: "Contacts",
  photos: "NorvelPhotos",
  docs: "Documents",
  pdf: "PDF",
  ai: "NorvelIA",
  settings: "Paramètres",
};

/** Loads a module's entry component: a named export of its entry file. */
export type ModuleLoader = () => Promise<ComponentType>;

// Each loader is a separate import so that every module is its own script, loaded at first use.
export const MODULE_SCREENS: Partial<Record<ModuleId, ModuleLoader>> = {
  home: () => import("../modules/home").then((m) => m.HomeModule),
  mail: () => import("../modules/mail").then((m) => m.MailModule),
  cloud: () => import("../modules/cloud").then((m) => m.CloudModule),
  calendar: () => import("../modules/calendar").then((m) => m.CalendarModule),
  tasks: () => import("../modules/tasks").then((m) => m.TasksModule),
  contacts: () => import("../modules/contacts").then((m) => m.ContactsModule),
  photos: () => import("../modules/photos").then((m) => m.PhotosModule),
  docs: () => import("../modules/docs").then((m) => m.DocsModule),
  pdf: () => import("../modules/docs").then((m) => m.DocsModule),
  ai: () => import("../modules/ai").then((m) => m.AiModule),
  settings: () => import("../modules/settings").then((m) => m.SettingsModule),
};


/** The table the frame reads; tests give their own. */
export const ModuleTableContext = createContext<Partial<Record<ModuleId, ModuleLoader>>>(MODULE_SCREENS);

export function useModuleTable(): Partial<Record<ModuleId, ModuleLoader>> {
  return useContext(ModuleTableContext);
}
