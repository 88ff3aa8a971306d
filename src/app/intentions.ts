// The one pending request from a module to another ("open an empty message", "add a task").
// A module that is not on screen is not mounted and cannot listen: the request waits for it,
// and is taken once.
import { useEffect, useLayoutEffect, useRef } from "react";

export type Intention =
  | { readonly type: "mail.compose"; readonly to?: string }
  | { readonly type: "tasks.new" }
  | { readonly type: "calendar.new" }
  | { readonly type: "contacts.new" }
  | { readonly type: "cloud.newFolder" }
  | { readonly type: "cloud.upload" }
  | { readonly type: "ai.ask"; readonly question?: string };

export type IntentionType = Intention["type"];
export type IntentionOf<T extends IntentionType> = Extract<Intention, { type: T }>;

let pending: Intention | null = null;
const subscribers = new Set<() => void>();

/** Replaces any pending intention; the caller navigates afterwards. */
export function poserIntention(intention: Intention): void {
  pending = intention;
  // A copy: a subscriber may unsubscribe while it reacts.
  for (const subscriber of [...subscribers]) subscriber();
}

export function consommerIntention<T extends IntentionType>(type: T): IntentionOf<T> | null {
  if (pending?.type !== type) return null;
  const taken = pending as IntentionOf<T>;
  pending = null;
  return taken;
}

export function oublierIntention(): void {
  pending = null;
}

/** For the module that handles `type`: takes one set before it mounted, then each new one. */
export function useIntention<T extends IntentionType>(type: T, act: (intention: IntentionOf<T>) => void): void {
  // Read at the time of use: the module need not make `act` stable.
  const latest = useRef(act);
  useLayoutEffect(() => {
    latest.current = act;
  });
  useEffect(() => {
    const take = () => {
      const intention = consommerIntention(type);
      if (intention) latest.current(intention);
    };
    take();
    subscribers.add(take);
    return () => {
      subscribers.delete(take);
    };
  }, [type]);
}
