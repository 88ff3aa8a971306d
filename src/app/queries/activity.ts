// The recent-activity feed of the home page.
import { useQuery } from "@tanstack/react-query";
import { useServices } from "../services";
import { unwrap } from "./bridge";
import { queryKeys } from "./keys";

export function useRecentActivity(limit = 12) {
  const { activity } = useServices();
  return useQuery({
    queryKey: queryKeys.activity.recent(limit),
    queryFn: async () => unwrap(await activity.recent(limit)),
    staleTime: 30_000,
  });
}
