// The pauses of the demonstration adapters, which let the screens show their pending states as
// they would against a server. Tests pass 0.
export type Latency = number | (() => number);

export function pause(latency: Latency): Promise<void> {
  const ms = typeof latency === "number" ? latency : latency();
  return ms > 0 ? new Promise((resolve) => setTimeout(resolve, ms)) : Promise.resolve();
}
