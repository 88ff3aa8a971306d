// The addresses the page hands to the system: the same list as the opener's scope in the
// application configuration, so nothing accepted here is silently dropped there.
const ALLOWED = /^(https?|mailto|tel):/i;

/** Throws "Lien refusé…" for any address whose scheme is not http, https, mailto or tel. */
export function checkExternalUrl(url: string): void {
  if (!ALLOWED.test(url)) throw new Error(`Lien refusé, protocole non autorisé : ${url}`);
}

/** The count the native side takes (an unsigned 32-bit integer): truncated, at least 0. */
export function unreadCount(count: number): number {
  if (!Number.isFinite(count)) return count > 0 ? 0xffff_ffff : 0;
  return Math.min(0xffff_ffff, Math.max(0, Math.trunc(count)));
}
