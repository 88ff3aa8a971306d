// Identifiers for new server objects: a random UUID where the platform has a source for one.

function randomBase36(length: number): string {
  let text = "";
  while (text.length < length) text += Math.random().toString(36).slice(2);
  return text.slice(0, length);
}

export function randomUid(now: () => Date = () => new Date()): string {
  const source = globalThis.crypto as Crypto | undefined;
  if (typeof source?.randomUUID === "function") return source.randomUUID();
  return `norvel-${now().getTime().toString(36)}-${randomBase36(8)}`;
}
