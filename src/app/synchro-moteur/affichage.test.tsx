// @vitest-environment jsdom
// What a screen sees of the engine while a pass runs: counts at a bounded rate, the rest at once.
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PAS_AVANCEMENT_MS, useEtatMoteur, type EtatMoteur, type MoteurSynchro } from "./index";

function moteurFactice() {
  let state: EtatMoteur = {
    etat: null,
    erreurCommande: null,
    occupe: false,
    avancement: { enCours: true, envoyesCeTour: 0, restants: 30 },
    compteChange: false,
    refuses: [],
  };
  const ecouteurs = new Set<() => void>();
  const changer = (patch: Partial<EtatMoteur>) => {
    state = { ...state, ...patch };
    for (const e of ecouteurs) e();
  };
  const moteur = {
    lire: () => state,
    abonner: (e: () => void) => {
      ecouteurs.add(e);
      return () => ecouteurs.delete(e);
    },
  } as unknown as MoteurSynchro;
  const envoye = (k: number) => changer({ avancement: { enCours: true, envoyesCeTour: k, restants: 30 - k } });
  return { moteur, changer, envoye, ecouteurs };
}

let rendus = 0;
function Compteur({ moteur }: { moteur: MoteurSynchro }) {
  const { avancement, erreurCommande } = useEtatMoteur(moteur);
  rendus += 1;
  return <p>{`${avancement.enCours ? "en cours" : "fini"} ${avancement.envoyesCeTour} ${erreurCommande ?? ""}`.trim()}</p>;
}

describe("useEtatMoteur", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    rendus = 0;
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("shows a burst of sent files as few renders, always ending on the last count", () => {
    const f = moteurFactice();
    const { container } = render(<Compteur moteur={f.moteur} />);
    act(() => vi.advanceTimersByTime(PAS_AVANCEMENT_MS));
    const avant = rendus;
    act(() => {
      for (let k = 1; k <= 20; k += 1) f.envoye(k);
    });
    act(() => vi.advanceTimersByTime(PAS_AVANCEMENT_MS));
    expect(container.textContent).toBe("en cours 20");
    expect(rendus - avant).toBeLessThanOrEqual(2);
    // Files sent one by one over two seconds: a handful of renders, not one per file.
    for (let k = 21; k <= 30; k += 1) {
      act(() => {
        f.envoye(k);
        vi.advanceTimersByTime(PAS_AVANCEMENT_MS / 5);
      });
    }
    act(() => vi.advanceTimersByTime(PAS_AVANCEMENT_MS));
    expect(container.textContent).toBe("en cours 30");
    expect(rendus - avant).toBeLessThanOrEqual(5);
  });

  it("shows the end of a pass and a command error at once, with the counts that came before", () => {
    const f = moteurFactice();
    const { container } = render(<Compteur moteur={f.moteur} />);
    act(() => vi.advanceTimersByTime(PAS_AVANCEMENT_MS));
    act(() => {
      f.envoye(1);
      f.envoye(2);
    });
    act(() => f.changer({ avancement: { enCours: false, envoyesCeTour: 3, restants: 0 } }));
    expect(container.textContent).toBe("fini 3");
    act(() => f.changer({ erreurCommande: "La coque native ne répond pas." }));
    expect(container.textContent).toBe("fini 3 La coque native ne répond pas.");
  });

  it("leaves no timer and no listener behind once the screen is gone", () => {
    const f = moteurFactice();
    const { unmount } = render(<Compteur moteur={f.moteur} />);
    act(() => {
      f.envoye(1);
      f.envoye(2);
    });
    unmount();
    expect(f.ecouteurs.size).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });
});
