// Test helpers for the calendar, tasks and contacts screens: the provider tree a screen needs over
// recorded services, a signed-in user, a window as wide as a desktop's, and record builders.
import type { ReactElement } from "react";
import { configure, render } from "@testing-library/react";
import { vi } from "vitest";
import { createWebPlatform, type Platform } from "@norvel/platform";
import { err, ok, type AppError, type Calendar, type CloudNode, type CalendarEvent, type Contact, type Task, type TaskList, type User } from "@norvel/types";
import { AiContextProvider, useAiContext } from "../app/ai-context";
import { PlatformProvider } from "../app/platform";
import { Providers, recordingServices, testQueryClient, type Call } from "../app/test-support";

type Answers = Parameters<typeof recordingServices>[0];

// A loaded machine renders slowly: the waits of these screens' tests leave it room.
configure({ asyncUtilTimeout: 10_000 });

export const USER: User = {
  id: "anne",
  organizationId: "org",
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
  createdAt: "2026-01-01T00:00:00Z",
};

/** Media queries answered as a window of this width would answer them (jsdom has none). */
export function windowWidth(width: number): void {
  const matches = (query: string) => {
    const min = /min-width:\s*(\d+)px/.exec(query);
    const max = /max-width:\s*(\d+)px/.exec(query);
    return (!min || width >= Number(min[1])) && (!max || width <= Number(max[1]));
  };
  Object.defineProperty(window, "matchMedia", {
    configurable: true,
    value: (query: string) => ({
      matches: matches(query),
      media: query,
      addEventListener: () => undefined,
      removeEventListener: () => undefined,
      addListener: () => undefined,
      removeListener: () => undefined,
      onchange: null,
      dispatchEvent: () => false,
    }),
  });
}

export interface Rendered {
  readonly calls: Call[];
  readonly platform: Platform;
  readonly openExternal: ReturnType<typeof vi.fn>;
  readonly aiContext: () => ReturnType<typeof useAiContext>;
  /** The calls made to one member of one domain, in order. */
  readonly callsTo: (domain: string, member: string) => unknown[][];
}

/** Renders a screen under the session's providers; the members not answered refuse. */
export function renderScreen(ui: ReactElement, answers: Answers = {}): Rendered & ReturnType<typeof render> {
  const calls: Call[] = [];
  const { services } = recordingServices(
    {
      auth: { currentUser: () => USER, restore: async () => ok(null) },
      ...answers,
    },
    calls,
  );
  const openExternal = vi.fn(async () => undefined);
  const web = createWebPlatform();
  const platform: Platform = { ...web, shell: { ...web.shell, openExternal } };
  let latest: ReturnType<typeof useAiContext> = { module: "home", entities: [] };
  function Spy() {
    latest = useAiContext();
    return null;
  }
  const result = render(
    <Providers services={services} client={testQueryClient()}>
      <PlatformProvider platform={platform}>
        <AiContextProvider>
          {ui}
          <Spy />
        </AiContextProvider>
      </PlatformProvider>
    </Providers>,
  );
  return {
    ...result,
    calls,
    platform,
    openExternal,
    aiContext: () => latest,
    callsTo: (domain, member) => calls.filter((c) => c.domain === domain && c.member === member).map((c) => [...c.args]),
  };
}

export const refused = (code: AppError["code"], userMessage: string) => err({ code, message: userMessage, userMessage });
export { ok };

export function calendarOf(id: string, extra: Partial<Calendar> = {}): Calendar {
  return { id, name: id, color: "#2D91D9", kind: "personal", ownerId: "anne", writable: true, visible: true, ...extra };
}

export function eventOf(id: string, start: Date | string, end: Date | string, extra: Partial<CalendarEvent> = {}): CalendarEvent {
  const iso = (d: Date | string) => (typeof d === "string" ? d : d.toISOString());
  return {
    id,
    calendarId: "perso",
    title: id,
    start: iso(start),
    end: iso(end),
    allDay: false,
    attendees: [],
    recurrenceRule: null,
    reminders: [],
    status: "confirmed",
    createdAt: "2026-01-01T00:00:00Z",
    updatedAt: "2026-01-01T00:00:00Z",
    ...extra,
  };
}

export function taskListOf(id: string, extra: Partial<TaskList> = {}): TaskList {
  return { id, name: id, color: "#34A75F", shared: false, taskCount: 0, ...extra };
}

export function taskOf(id: string, extra: Partial<Task> = {}): Task {
  return {
    id,
    listId: "perso",
    parentId: null,
    title: id,
    status: "todo",
    priority: "none",
    dueAt: null,
    completedAt: null,
    assigneeId: null,
    recurrenceRule: null,
    reminders: [],
    subtaskIds: [],
    createdAt: "2026-01-01T00:00:00Z",
    updatedAt: "2026-01-01T00:00:00Z",
    ...extra,
  };
}

export function contactOf(id: string, extra: Partial<Contact> = {}): Contact {
  return {
    id,
    firstName: "",
    lastName: "",
    displayName: id,
    emails: [],
    phones: [],
    addresses: [],
    favorite: false,
    avatarUrl: null,
    groups: [],
    createdAt: "2026-01-01T00:00:00Z",
    updatedAt: "2026-01-01T00:00:00Z",
    ...extra,
  };
}

/** A file at the root, of 1,200 bytes, changed on 1 October 2026. */
export function nodeOf(id: string, name: string, extra: Partial<CloudNode> = {}): CloudNode {
  return {
    id,
    parentId: null,
    name,
    kind: "file",
    fileKind: "document",
    path: `/${name}`,
    size: 1200,
    modifiedAt: "2026-10-01T10:00:00Z",
    createdAt: "2026-09-01T10:00:00Z",
    favorite: false,
    shared: false,
    trashed: false,
    ownerId: "anne",
    thumbnailUrl: null,
    ...extra,
  };
}

export function page<T>(items: readonly T[]) {
  return ok({ items, nextCursor: null, total: items.length });
}
