// Mail of the selected mailbox: every key ends with its user name, so two mailboxes never share
// an entry.
import { keepPreviousData, useMutation, useQuery, useQueryClient, type Query, type QueryClient } from "@tanstack/react-query";
import type { Id, MailDraft, MailMessage, MailQuery, MailThreadPage } from "@norvel/types";
import type { MailService } from "@norvel/core";
import { useToast } from "@norvel/ui";
import { useMailAccounts } from "../mail-accounts";
import { messageOf, unwrap } from "./bridge";
import { queryKeys } from "./keys";

export function useMailFolders() {
  const { service, selected } = useMailAccounts();
  return useQuery({
    queryKey: [...queryKeys.mail.folders, selected],
    queryFn: async () => unwrap(await service.listFolders()),
    staleTime: 30_000,
  });
}

export function useMailThreads(query: MailQuery) {
  const { service, selected } = useMailAccounts();
  return useQuery({
    queryKey: [...queryKeys.mail.threads(query), selected],
    queryFn: async () => unwrap(await service.listThreads(query)),
    placeholderData: keepPreviousData,
  });
}

function messageQuery(service: MailService, selected: string, id: Id) {
  return {
    queryKey: [...queryKeys.mail.message(id), selected],
    queryFn: async () => unwrap(await service.getMessage(id)),
    staleTime: 300_000,
  };
}

/**
 * The conversation as the list holds it; once it has arrived, the body of its last message is
 * asked at once, since that message is the one unfolded: waiting for the reader to be drawn first
 * put a frame or two before the body's request. Its members the list had not reached are asked
 * meanwhile and added when they come, the reader never waiting for them.
 */
function threadQuery(client: QueryClient, service: MailService, selected: string, id: Id) {
  const queryKey = [...queryKeys.mail.thread(id), selected];
  return {
    queryKey,
    queryFn: async () => {
      const messages = unwrap(await service.getThread(id));
      const last = messages[messages.length - 1];
      if (last) void client.prefetchQuery(messageQuery(service, selected, last.id));
      if (service.completeThread) {
        void service.completeThread(id).then((whole) => {
          if (!whole.ok) return;
          const known = new Set(messages.map((m) => m.id));
          if (whole.value.every((m) => known.has(m.id))) return;
          // Only over the answer it completes: a later reading (after a marking) stands.
          client.setQueryData<readonly MailMessage[]>(queryKey, (shown) => {
            if (shown === undefined || shown.length !== messages.length || shown.some((m, i) => m.id !== messages[i]!.id)) return shown;
            const now = new Map(shown.map((m) => [m.id, m]));
            return whole.value.map((m) => now.get(m.id) ?? m);
          });
        });
      }
      return messages;
    },
  };
}

/** The list of a conversation carries no bodies: the body is asked here, for the opened message only. */
export function useMailMessage(id: Id | null, active: boolean) {
  const { service, selected } = useMailAccounts();
  return useQuery({ ...messageQuery(service, selected, id ?? ""), enabled: Boolean(id) && active });
}

export function useMailThread(id: Id | null) {
  const { service, selected } = useMailAccounts();
  const client = useQueryClient();
  return useQuery({ ...threadQuery(client, service, selected, id ?? ""), enabled: Boolean(id) });
}

/** Asked from the click that opens a conversation, before the reader is even drawn. */
export function usePrefetchMailThread() {
  const { service, selected } = useMailAccounts();
  const client = useQueryClient();
  return (id: Id) => void client.prefetchQuery(threadQuery(client, service, selected, id));
}

/**
 * A marking as read written into what the page holds (the messages, their conversations and the
 * lists' unread counts) instead of reading every list, conversation and body again: the open
 * message's body would otherwise be fetched twice, the first fetch cancelled, while the whole
 * list is read anew. The folders' counts are read again; the lists are only marked stale.
 */
function marquerEnCache(client: QueryClient, selected: string, ids: readonly Id[], read: boolean) {
  const marques = new Set(ids);
  const ofThisMailbox = (query: Query) => query.queryKey[query.queryKey.length - 1] === selected;
  const marque = (m: MailMessage): MailMessage =>
    marques.has(m.id) && m.flags.seen !== read ? { ...m, flags: { ...m.flags, seen: read } } : m;
  client.setQueriesData<readonly MailMessage[]>({ queryKey: ["mail", "thread"], predicate: ofThisMailbox }, (old) => old?.map(marque));
  client.setQueriesData<MailMessage>({ queryKey: ["mail", "message"], predicate: ofThisMailbox }, (old) => old && marque(old));
  client.setQueriesData<MailThreadPage>({ queryKey: ["mail", "threads"], predicate: ofThisMailbox }, (old) => {
    if (!old) return old;
    let changed = false;
    const items = old.items.map((thread) => {
      const messages = client.getQueryData<readonly MailMessage[]>([...queryKeys.mail.thread(thread.id), selected]);
      if (!messages) return thread;
      const unreadCount = messages.filter((m) => !m.flags.seen).length;
      if (unreadCount === thread.unreadCount) return thread;
      changed = true;
      return { ...thread, unreadCount, flags: { ...thread.flags, seen: unreadCount === 0 } };
    });
    return changed ? { ...old, items } : old;
  });
  void client.invalidateQueries({ queryKey: ["mail", "threads"], refetchType: "none" });
  return client.invalidateQueries({ queryKey: queryKeys.mail.folders });
}

export function useMailMutations() {
  const { service, selected } = useMailAccounts();
  const client = useQueryClient();
  const toast = useToast();
  const onSuccess = () => client.invalidateQueries({ queryKey: queryKeys.mail.all });
  // A gesture that failed must never look as if it had worked.
  const failure = (title: string) => (error: unknown) => {
    toast.error(title, messageOf(error));
  };
  return {
    markRead: useMutation({
      mutationFn: async ({ ids, read }: { ids: readonly Id[]; read: boolean }) => unwrap(await service.markRead(ids, read)),
      onSuccess: (_data, { ids, read }) => marquerEnCache(client, selected, ids, read),
      onError: failure("Impossible de marquer ce message"),
    }),
    setFlag: useMutation({
      mutationFn: async ({ ids, flagged }: { ids: readonly Id[]; flagged: boolean }) =>
        unwrap(await service.setFlag(ids, flagged)),
      onSuccess,
      onError: failure("Impossible de changer ce favori"),
    }),
    move: useMutation({
      mutationFn: async ({ ids, folderId }: { ids: readonly Id[]; folderId: Id }) => unwrap(await service.move(ids, folderId)),
      onSuccess,
      onError: failure("Impossible de déplacer ce message"),
    }),
    remove: useMutation({
      mutationFn: async (ids: readonly Id[]) => unwrap(await service.delete(ids)),
      onSuccess,
      onError: failure("Impossible de supprimer ce message"),
    }),
    send: useMutation({
      mutationFn: async (draft: MailDraft) => unwrap(await service.send(draft)),
      onSuccess,
    }),
    saveDraft: useMutation({
      mutationFn: async (draft: MailDraft) => unwrap(await service.saveDraft(draft)),
      onSuccess,
    }),
  };
}
