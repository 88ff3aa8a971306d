// At most six previews fetched at once across the page, served in the order asked (the grid's
// order of reading).
export const SIMULTANES_MAX = 6;

let enVol = 0;
const enAttente: Array<() => void> = [];

export function reserverApercu(): Promise<() => void> {
  return new Promise((resolve) => {
    const partir = () => {
      enVol += 1;
      let rendu = false;
      resolve(() => {
        if (rendu) return;
        rendu = true;
        enVol -= 1;
        enAttente.shift()?.();
      });
    };
    if (enVol < SIMULTANES_MAX) partir();
    else enAttente.push(partir);
  });
}

/** For tests: the queue as at page start. */
export function viderApercusPourTests(): void {
  enVol = 0;
  enAttente.length = 0;
}
