// @vitest-environment jsdom
// What a screen sees of the engine while a pass runs: counts at a bounded rate, the rest at once.
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PROGRESS_STEP_MS, useEtatMoteur, type EtatMoteur, type MoteurSynchro } from "./index";

function fakeEngine() {
  let state: EtatMoteur = {
    etat: null,
    erreurCommande: null,
    occupe: false,
    avancement: { enCours: true, envoyesCeTour: 0, restants: 30 },
    compteChange: false,
    refuses: [],
    notes: [],
    dossierEnErreur: null,
    recrees: [],
  };
  const listeners = new Set<() => void>();
  const change = (patch: Partial<EtatMoteur>) => {
    state = { ...state, ...patch };
    for (const e of listeners) e();
  };
  const moteur = {
    lire: () => state,
    abonner: (e: () => void) => {
      listeners.add(e);
      return () => listeners.delete(e);
    },
  } as unknown as MoteurSynchro;
  const sent = (k: number) => change({ avancement: { enCours: true, envoyesCeTour: k, restants: 30 - k } });
  return { moteur, change, sent, listeners };
}

let renders = 0;
function Compteur({ moteur }: { moteur: MoteurSynchro }) {
  const { avancement, erreurCommande } = useEtatMoteur(moteur);
  renders += 1;
  return <p>{`${avancement.enCours ? "en cours" : "fini"} ${avancement.envoyesCeTour} ${erreurCommande ?? ""}`.trim()}</p>;
}

describe("useEtatMoteur", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    renders = 0;
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("shows a burst of sent files as few renders, always ending on the last count", () => {
    const f = fakeEngine();
    const { container } = render(<Compteur moteur={f.moteur} />);
    act(() => vi.advanceTimersByTime(PROGRESS_STEP_MS));
    const before = renders;
    act(() => {
      for (let k = 1; k <= 20; k += 1) f.sent(k);
    });
    act(() => vi.advanceTimersByTime(PROGRESS_STEP_MS));
    expect(container.textContent).toBe("en cours 20");
    expect(renders - before).toBeLessThanOrEqual(2);
    // Files sent one by one over two seconds: a handful of renders, not one per file.
    for (let k = 21; k <= 30; k += 1) {
      act(() => {
        f.sent(k);
        vi.advanceTimersByTime(PROGRESS_STEP_MS / 5);
      });
    }
    act(() => vi.advanceTimersByTime(PROGRESS_STEP_MS));
    expect(container.textContent).toBe("en cours 30");
    expect(renders - before).toBeLessThanOrEqual(5);
  });

  it("shows the end of a pass and a command error at once, with the counts that came before", () => {
    const f = fakeEngine();
    const { container } = render(<Compteur moteur={f.moteur} />);
    act(() => vi.advanceTimersByTime(PROGRESS_STEP_MS));
    act(() => {
      f.sent(1);
      f.sent(2);
    });
    act(() => f.change({ avancement: { enCours: false, envoyesCeTour: 3, restants: 0 } }));
    expect(container.textContent).toBe("fini 3");
    act(() => f.change({ erreurCommande: "La coque native ne répond pas." }));
    expect(container.textContent).toBe("fini 3 La coque native ne répond pas.");
  });

  it("leaves no timer and no listener behind once the screen is gone", () => {
    const f = fakeEngine();
    const { unmount } = render(<Compteur moteur={f.moteur} />);
    act(() => {
      f.sent(1);
      f.sent(2);
    });
    unmount();
    expect(f.listeners.size).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });
});
