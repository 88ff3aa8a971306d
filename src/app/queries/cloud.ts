// Files of the cloud, their shares, the storage usage and document editing.
import { useMemo } from "react";
import { keepPreviousData, useInfiniteQuery, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import type { CreateShareInput, NewDocumentInput, OpenDocumentInput } from "@norvel/core";
import type { CloudNode, CloudQuery, Id, Share } from "@norvel/types";
import { useServices } from "../services";
import { unwrap } from "./bridge";
import { queryKeys } from "./keys";

const NO_NODES: readonly CloudNode[] = Object.freeze([]);
const NO_SHARES: readonly Share[] = Object.freeze([]);

export function useCloudList(query: CloudQuery) {
  const { cloud } = useServices();
  return useQuery({
    queryKey: queryKeys.cloud.list(query),
    queryFn: async () => unwrap(await cloud.list(query)),
    placeholderData: keepPreviousData,
  });
}

/** A long listing read page after page: the pages read so far joined, and what remains. */
export interface CloudListPages {
  readonly data: { readonly items: readonly CloudNode[]; readonly total: number | undefined } | undefined;
  readonly isPending: boolean;
  readonly isError: boolean;
  readonly error: Error | null;
  refetch(): Promise<unknown>;
  /**
   * Entries not read yet: the service's total less those read; 0 on the last page; null when more
   * follow but the service counts nothing (a search the server pages).
   */
  readonly remaining: number | null;
  readonly loadingMore: boolean;
  loadMore(): void;
}

/** Every page of a listing, the next one read only when asked: nothing is cut without a word. */
export function useCloudListPages(query: CloudQuery): CloudListPages {
  const { cloud } = useServices();
  const pages = useInfiniteQuery({
    queryKey: [...queryKeys.cloud.list(query), "pages"],
    queryFn: async ({ pageParam }: { pageParam: string | null }) =>
      unwrap(await cloud.list(pageParam === null ? query : { ...query, cursor: pageParam })),
    initialPageParam: null as string | null,
    getNextPageParam: (last) => last.nextCursor,
    placeholderData: keepPreviousData,
  });
  const read = pages.data?.pages;
  const data = useMemo(() => {
    if (!read) return undefined;
    return { items: read.flatMap((p) => p.items), total: read[0]?.total };
  }, [read]);
  const last = read?.[read.length - 1];
  const shown = data?.items.length ?? 0;
  const total = data?.total;
  const remaining = !last?.nextCursor ? 0 : total === undefined ? null : Math.max(1, total - shown);
  return {
    data,
    isPending: pages.isPending,
    isError: pages.isError,
    error: pages.error,
    refetch: pages.refetch,
    remaining,
    loadingMore: pages.isFetchingNextPage,
    loadMore: () => void pages.fetchNextPage(),
  };
}

/** No node (the root): an empty path, without any request. */
export function useCloudBreadcrumb(id: Id | null) {
  const { cloud } = useServices();
  return useQuery({
    queryKey: queryKeys.cloud.breadcrumb(id ?? "root"),
    queryFn: async () => (id === null ? NO_NODES : unwrap(await cloud.breadcrumb(id))),
  });
}

export function useStorageUsage() {
  const { cloud } = useServices();
  return useQuery({
    queryKey: queryKeys.cloud.usage,
    queryFn: async () => unwrap(await cloud.usage()),
    staleTime: 60_000,
  });
}

/** Asked only when the share dialog opens, never for each row of a listing. */
export function useShares(id: Id | null) {
  const { cloud } = useServices();
  return useQuery({
    queryKey: queryKeys.cloud.shares(id ?? "aucun"),
    queryFn: async () => (id === null ? NO_SHARES : unwrap(await cloud.listShares(id))),
    enabled: id !== null,
    placeholderData: id === null ? NO_SHARES : undefined,
  });
}

export function useDocumentsSupport() {
  const { documents } = useServices();
  return useQuery({
    queryKey: queryKeys.documents.support,
    queryFn: async () => unwrap(await documents.support()),
    // The cache's own retries: a server momentarily silent is not a server without editing.
    staleTime: 600_000,
  });
}

export function useCloudMutations() {
  const { cloud } = useServices();
  const client = useQueryClient();
  const onSuccess = () => client.invalidateQueries({ queryKey: queryKeys.cloud.all });
  return {
    createFolder: useMutation({
      mutationFn: async ({ parentId, name }: { parentId: Id | null; name: string }) =>
        unwrap(await cloud.createFolder(parentId, name)),
      onSuccess,
    }),
    rename: useMutation({
      mutationFn: async ({ id, name }: { id: Id; name: string }) => unwrap(await cloud.rename(id, name)),
      onSuccess,
    }),
    move: useMutation({
      mutationFn: async ({ ids, parentId }: { ids: readonly Id[]; parentId: Id | null }) =>
        unwrap(await cloud.move(ids, parentId)),
      onSuccess,
    }),
    trash: useMutation({ mutationFn: async (ids: readonly Id[]) => unwrap(await cloud.trash(ids)), onSuccess }),
    restore: useMutation({ mutationFn: async (ids: readonly Id[]) => unwrap(await cloud.restore(ids)), onSuccess }),
    deleteForever: useMutation({
      mutationFn: async (ids: readonly Id[]) => unwrap(await cloud.deleteForever(ids)),
      onSuccess,
    }),
    setFavorite: useMutation({
      mutationFn: async ({ id, favorite }: { id: Id; favorite: boolean }) => unwrap(await cloud.setFavorite(id, favorite)),
      onSuccess,
    }),
  };
}

export function useShareMutations(id: Id | null) {
  const { cloud } = useServices();
  const client = useQueryClient();
  // A shared item looks different in the listing too.
  const onSuccess = async () => {
    await Promise.all([
      client.invalidateQueries({ queryKey: queryKeys.cloud.shares(id ?? "aucun") }),
      client.invalidateQueries({ queryKey: queryKeys.cloud.all }),
    ]);
  };
  return {
    create: useMutation({
      mutationFn: async (input: CreateShareInput) => unwrap(await cloud.createShare(input)),
      onSuccess,
    }),
    revoke: useMutation({ mutationFn: async (shareId: Id) => unwrap(await cloud.revokeShare(shareId)), onSuccess }),
  };
}

export function useDocumentActions() {
  const { documents } = useServices();
  const client = useQueryClient();
  return {
    /** Answers the editor's address; the caller decides where to open it. */
    open: useMutation({ mutationFn: async (input: OpenDocumentInput) => unwrap(await documents.editUrl(input)) }),
    create: useMutation({
      mutationFn: async (input: NewDocumentInput) => unwrap(await documents.create(input)),
      onSuccess: () => client.invalidateQueries({ queryKey: queryKeys.cloud.all }),
    }),
  };
}
