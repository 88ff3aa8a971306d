// Seeded mutations of a valid text, for the readers' fuzz tables: the same cases on every run.

const PIECES = ["\r\n", "\n", "\r", " ", "\t", ";", ":", ",", "=", '"', "\\", "^", "BEGIN:", "END:", "\u0000", "\uD800", "é", "😀", "\uFFFD"];

function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

/** `count` texts, each the seed with a few insertions, deletions and repeated runs. */
export function mutations(seed: string, count: number, salt = 1): string[] {
  const next = random(salt);
  const texts: string[] = [];
  for (let i = 0; i < count; i += 1) {
    let text = seed;
    for (let edits = 1 + Math.floor(next() * 4); edits > 0; edits -= 1) {
      const at = Math.floor(next() * (text.length + 1));
      const kind = next();
      if (kind < 0.5) text = text.slice(0, at) + PIECES[Math.floor(next() * PIECES.length)]! + text.slice(at);
      else if (kind < 0.8) text = text.slice(0, at) + text.slice(at + 1 + Math.floor(next() * 20));
      else text = text.slice(0, at) + text.slice(at, at + 40).repeat(2 + Math.floor(next() * 3)) + text.slice(at + 40);
    }
    texts.push(text);
  }
  return texts;
}
