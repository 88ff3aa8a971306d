// Identifiers of conversations, messages, actions and scripted tool calls: readable, unique
// for the page's life, and ordered by creation within one factory.

/** "{prefix}_{seed}_{counter}": the seed is the factory's creation time, both in base 36. */
export function createIdFactory(prefix = "ai", now: () => number = Date.now): () => string {
  const seed = Math.max(0, Math.floor(now())).toString(36);
  let counter = 0;
  return () => {
    counter += 1;
    return `${prefix}_${seed}_${counter.toString(36)}`;
  };
}
