/** A fetch over node:https that trusts only the given CA (PEM). */
export function createTrustingFetch(ca: string): (url: string, init?: RequestInit) => Promise<Response>;
