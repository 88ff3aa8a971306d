// Calendars, task lists and address books: the CalDAV and CardDAV domains.
import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import type { ContactInput, EventInput, FreeSlotQuery, InviteResponse, TaskInput } from "@norvel/core";
import type { CalendarRange, ContactQuery, Id, TaskQuery, TaskStatus } from "@norvel/types";
import { useServices } from "../services";
import { unwrap } from "./bridge";
import { queryKeys } from "./keys";

export function useCalendars() {
  const { calendar } = useServices();
  return useQuery({
    queryKey: queryKeys.calendar.calendars,
    queryFn: async () => unwrap(await calendar.listCalendars()),
    staleTime: 60_000,
  });
}

/** Keyed by the bounds only: two ranges with the same bounds share one entry. */
export function useEvents(range: CalendarRange) {
  const { calendar } = useServices();
  return useQuery({
    queryKey: queryKeys.calendar.events(range.from, range.to),
    queryFn: async () => unwrap(await calendar.listEvents(range)),
    placeholderData: keepPreviousData,
  });
}

export function useCalendarMutations() {
  const { calendar } = useServices();
  const client = useQueryClient();
  const onSuccess = () => client.invalidateQueries({ queryKey: queryKeys.calendar.all });
  return {
    create: useMutation({ mutationFn: async (input: EventInput) => unwrap(await calendar.createEvent(input)), onSuccess }),
    update: useMutation({
      mutationFn: async ({ id, input }: { id: Id; input: Partial<EventInput> }) => unwrap(await calendar.updateEvent(id, input)),
      onSuccess,
    }),
    remove: useMutation({ mutationFn: async (id: Id) => unwrap(await calendar.deleteEvent(id)), onSuccess }),
    respond: useMutation({
      mutationFn: async ({ id, status }: { id: Id; status: InviteResponse }) => unwrap(await calendar.respondToInvite(id, status)),
      onSuccess,
    }),
  };
}

/** Free common slots; nothing is asked while the query is null. */
export function useFreeSlots(query: FreeSlotQuery | null) {
  const { calendar } = useServices();
  return useQuery({
    queryKey: queryKeys.calendar.freeSlots(query),
    queryFn: async () => unwrap(await calendar.findFreeSlots(query!)),
    enabled: query !== null,
  });
}

export function useTaskLists() {
  const { tasks } = useServices();
  return useQuery({
    queryKey: queryKeys.tasks.lists,
    queryFn: async () => unwrap(await tasks.listLists()),
    staleTime: 60_000,
  });
}

export function useTasks(query: TaskQuery) {
  const { tasks } = useServices();
  return useQuery({
    queryKey: queryKeys.tasks.list(query),
    queryFn: async () => unwrap(await tasks.listTasks(query)),
    placeholderData: keepPreviousData,
  });
}

export function useTaskMutations() {
  const { tasks } = useServices();
  const client = useQueryClient();
  const onSuccess = () => client.invalidateQueries({ queryKey: queryKeys.tasks.all });
  return {
    create: useMutation({ mutationFn: async (input: TaskInput) => unwrap(await tasks.createTask(input)), onSuccess }),
    update: useMutation({
      mutationFn: async ({ id, input }: { id: Id; input: Partial<TaskInput> }) => unwrap(await tasks.updateTask(id, input)),
      onSuccess,
    }),
    setStatus: useMutation({
      mutationFn: async ({ id, status }: { id: Id; status: TaskStatus }) => unwrap(await tasks.setStatus(id, status)),
      onSuccess,
    }),
    remove: useMutation({ mutationFn: async (id: Id) => unwrap(await tasks.deleteTask(id)), onSuccess }),
    createList: useMutation({
      mutationFn: async ({ name, color }: { name: string; color?: string }) => unwrap(await tasks.createList(name, color)),
      onSuccess,
    }),
  };
}

export function useContacts(query: ContactQuery) {
  const { contacts } = useServices();
  return useQuery({
    queryKey: queryKeys.contacts.list(query),
    queryFn: async () => unwrap(await contacts.list(query)),
    placeholderData: keepPreviousData,
  });
}

export function useContact(id: Id | null) {
  const { contacts } = useServices();
  return useQuery({
    queryKey: queryKeys.contacts.contact(id ?? ""),
    queryFn: async () => unwrap(await contacts.get(id ?? "")),
    enabled: Boolean(id),
  });
}

export function useContactMutations() {
  const { contacts } = useServices();
  const client = useQueryClient();
  const onSuccess = () => client.invalidateQueries({ queryKey: queryKeys.contacts.all });
  return {
    create: useMutation({ mutationFn: async (input: ContactInput) => unwrap(await contacts.create(input)), onSuccess }),
    update: useMutation({
      mutationFn: async ({ id, input }: { id: Id; input: Partial<ContactInput> }) => unwrap(await contacts.update(id, input)),
      onSuccess,
    }),
    remove: useMutation({ mutationFn: async (id: Id) => unwrap(await contacts.delete(id)), onSuccess }),
    setFavorite: useMutation({
      mutationFn: async ({ id, favorite }: { id: Id; favorite: boolean }) => unwrap(await contacts.setFavorite(id, favorite)),
      onSuccess,
    }),
  };
}
