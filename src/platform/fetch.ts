// How the page's requests to the cloud server travel. Inside the shell they leave from the native
// side: the server refuses cross-origin requests from the web view, and the shell's HTTP scope
// admits only the suite's hosts. Elsewhere, the browser's own fetch.
import type { FetchFunction } from "@norvel/core";
import type { AccountKey } from "./credentials";

function browserFetch(): FetchFunction {
  return globalThis.fetch.bind(globalThis);
}

export async function resolveFetch(): Promise<FetchFunction> {
  try {
    const core = await import("@norvel/shell/core");
    if (!core.isInsideShell()) return browserFetch();
    const http = await import("@norvel/shell/http");
    return (url, init) => http.fetch(url, init);
  } catch {
    return browserFetch();
  }
}

function originOf(address: string): string | null {
  try {
    return new URL(address).origin;
  } catch {
    return null;
  }
}

/**
 * Inside the shell, a fetch whose requests to the account's own server carry the account's
 * Authorization header added by the native side from the secret store: the page never holds the
 * credential. Requests to any other address go without it. Null outside the shell, where the
 * page must send the header itself.
 */
export async function resolveAccountFetch(account: AccountKey): Promise<FetchFunction | null> {
  try {
    const core = await import("@norvel/shell/core");
    if (!core.isInsideShell()) return null;
    const http = await import("@norvel/shell/http");
    const server = originOf(account.server);
    const named = { server: account.server, username: account.username };
    return (url, init) => http.fetch(url, server !== null && originOf(url) === server ? { ...init, account: named } : init);
  } catch {
    return null;
  }
}
