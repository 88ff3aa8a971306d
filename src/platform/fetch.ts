// How the page's requests to the cloud server travel. Inside the shell they leave from the native
// side: the server refuses cross-origin requests from the web view, and the shell's HTTP scope
// admits only the suite's hosts. Elsewhere, the browser's own fetch.
import type { FetchFunction } from "@norvel/core";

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
