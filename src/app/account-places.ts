// The history outlives a sign-out, and the palette's recent items outlive the page: all of them
// name one account's messages, files and contacts. They are kept for a new sign-in of the same
// account, which opens on the home page, and dropped when another account (or the
// demonstration) opens, or when the server refuses the session.
import { clearRecent, readRecent } from "../modules/search/recent-store";
import { oublierIntention } from "./intentions";
import { useNavigation } from "./navigation";

/** Whose recent items are in storage; they survive restarts, unlike the history. */
export const RECENT_OWNER_KEY = "norvel.recent.account";

export const DEMO_ACCOUNT_KEY = "demo";

/** One text per account: the server (case does not count in a host) and the login. */
export function accountKey(account: { readonly server: string; readonly username: string }): string {
  return `${account.server.trim().toLowerCase()}|${account.username}`;
}

let openedInThisPage: string | null = null;

function storage(): Storage | undefined {
  try {
    return typeof window === "undefined" ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

function forgetPlaces(): void {
  useNavigation.getState().forgetPlaces();
  oublierIntention();
}

export function accountOpened(key: string): void {
  if (openedInThisPage !== null && openedInThisPage !== key) forgetPlaces();
  else if (openedInThisPage !== null) {
    // The same account again: every session opens on the home page, the last place one step
    // back in the history; a request left pending by the previous session is not carried out.
    useNavigation.getState().navigate({ module: "home" });
    oublierIntention();
  }
  openedInThisPage = key;
  let owner: string | null;
  try {
    owner = storage()?.getItem(RECENT_OWNER_KEY) ?? null;
  } catch {
    owner = null;
  }
  if (owner === key) return;
  // Items of an unknown owner are treated as another account's.
  if (owner !== null || readRecent().length > 0) clearRecent();
  try {
    storage()?.setItem(RECENT_OWNER_KEY, key);
  } catch {
    // Without storage there is nothing kept to protect.
  }
}

/** The account last opened on this device (server and login), or null: it outlives the page. */
export function lastOpenedAccount(): { readonly server: string; readonly username: string } | null {
  let owner: string | null;
  try {
    owner = storage()?.getItem(RECENT_OWNER_KEY) ?? null;
  } catch {
    owner = null;
  }
  const bar = owner?.indexOf("|") ?? -1;
  if (owner == null || bar <= 0) return null;
  return { server: owner.slice(0, bar), username: owner.slice(bar + 1) };
}

/** The server refused the session's credentials: nothing of it is shown again. */
export function sessionRefused(): void {
  forgetPlaces();
  clearRecent();
}

/** For tests: the page starts anew. */
export function resetAccountPlacesForTests(): void {
  openedInThisPage = null;
}
