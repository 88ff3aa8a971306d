// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { APPUI_LONG_MS, BarreSelection, useSelectionMultiple } from "./selection-multiple";

const IDS = ["a", "b", "c"];

function Liste({ onOuvrir }: { onOuvrir: (id: string) => void }) {
  const s = useSelectionMultiple<string>();
  return (
    <div>
      <output data-testid="etat">{`${s.actif ? "actif" : "inactif"}:${s.selection.join(",")}`}</output>
      <button type="button" onClick={() => s.toutSelectionner(IDS)}>
        tout
      </button>
      <button type="button" onClick={s.quitter}>
        quitter
      </button>
      {IDS.map((id) => (
        <div
          key={id}
          data-testid={`ligne-${id}`}
          {...s.gestes(id)}
          onClick={() => {
            if (!s.interceptClic(id)) onOuvrir(id);
          }}
        >
          {id}
        </div>
      ))}
    </div>
  );
}

const etat = () => screen.getByTestId("etat").textContent;
const ligne = (id: string) => screen.getByTestId(`ligne-${id}`);

function appuyer(id: string, ms: number, deplacement = 0) {
  fireEvent.pointerDown(ligne(id), { button: 0, clientX: 100, clientY: 100 });
  act(() => {
    vi.advanceTimersByTime(ms / 2);
  });
  if (deplacement) fireEvent.pointerMove(ligne(id), { clientX: 100, clientY: 100 + deplacement });
  act(() => {
    vi.advanceTimersByTime(ms / 2);
  });
  fireEvent.pointerUp(ligne(id), { button: 0, clientX: 100, clientY: 100 + deplacement });
  fireEvent.click(ligne(id));
}

describe("useSelectionMultiple", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("opens on a still long press and swallows the ghost click that follows", () => {
    const onOuvrir = vi.fn();
    render(<Liste onOuvrir={onOuvrir} />);
    appuyer("b", APPUI_LONG_MS);
    expect(etat()).toBe("actif:b");
    expect(onOuvrir).not.toHaveBeenCalled();
    // Past the ghost window, a real click ticks rows instead of opening them.
    act(() => {
      vi.advanceTimersByTime(500);
    });
    fireEvent.click(ligne("a"));
    expect(etat()).toBe("actif:b,a");
    expect(onOuvrir).not.toHaveBeenCalled();
  });

  it("swallows only one click after opening, not a later real one", () => {
    render(<Liste onOuvrir={vi.fn()} />);
    appuyer("a", APPUI_LONG_MS);
    fireEvent.click(ligne("c"));
    expect(etat()).toBe("actif:a,c");
  });

  it.each([
    { why: "a finger that moves 15 px scrolls", ms: 600, deplacement: 15 },
    { why: "a press released before 500 ms is a tap", ms: 400, deplacement: 0 },
  ])("$why and opens nothing but the row", ({ ms, deplacement }) => {
    const onOuvrir = vi.fn();
    render(<Liste onOuvrir={onOuvrir} />);
    appuyer("a", ms, deplacement);
    expect(etat()).toBe("inactif:");
    expect(onOuvrir).toHaveBeenCalledWith("a");
  });

  it("tolerates a small tremor of the finger", () => {
    render(<Liste onOuvrir={vi.fn()} />);
    appuyer("a", APPUI_LONG_MS, 6);
    expect(etat()).toBe("actif:a");
  });

  it("leaves other buttons to the context menu, which opens at once", () => {
    render(<Liste onOuvrir={vi.fn()} />);
    fireEvent.pointerDown(ligne("a"), { button: 2 });
    act(() => {
      vi.advanceTimersByTime(APPUI_LONG_MS);
    });
    expect(etat()).toBe("inactif:");
    const ev = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    fireEvent(ligne("c"), ev);
    expect(ev.defaultPrevented).toBe(true);
    expect(etat()).toBe("actif:c");
  });

  it("closes when the last ticked row is unticked", () => {
    render(<Liste onOuvrir={vi.fn()} />);
    fireEvent.contextMenu(ligne("a"));
    act(() => {
      vi.advanceTimersByTime(500);
    });
    fireEvent.click(ligne("b"));
    fireEvent.click(ligne("a"));
    expect(etat()).toBe("actif:b");
    fireEvent.click(ligne("b"));
    expect(etat()).toBe("inactif:");
  });

  it("selects all, and quits emptied with any pending press cancelled", () => {
    const onOuvrir = vi.fn();
    render(<Liste onOuvrir={onOuvrir} />);
    fireEvent.click(screen.getByText("tout"));
    expect(etat()).toBe("actif:a,b,c");
    fireEvent.pointerDown(ligne("a"), { button: 0, clientX: 0, clientY: 0 });
    fireEvent.click(screen.getByText("quitter"));
    act(() => {
      vi.advanceTimersByTime(APPUI_LONG_MS * 2);
    });
    expect(etat()).toBe("inactif:");
  });

  it("cancels a pending press when the screen unmounts", () => {
    const { unmount } = render(<Liste onOuvrir={vi.fn()} />);
    fireEvent.pointerDown(ligne("a"), { button: 0, clientX: 0, clientY: 0 });
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("BarreSelection", () => {
  afterEach(cleanup);

  it.each([
    { nombre: 0, texte: "0 sélectionné" },
    { nombre: 1, texte: "1 sélectionné" },
    { nombre: 3, texte: "3 sélectionnés" },
  ])("says $texte", ({ nombre, texte }) => {
    render(<BarreSelection nombre={nombre} onSupprimer={vi.fn()} onQuitter={vi.fn()} />);
    expect(screen.getByRole("toolbar", { name: "Éléments sélectionnés" }).textContent).toContain(texte);
    const supprimer = screen.getByRole("button", { name: /Supprimer/ }) as HTMLButtonElement;
    expect(supprimer.disabled).toBe(nombre === 0);
  });

  it("offers quit, all and the action with its own label", () => {
    const onQuitter = vi.fn();
    const onTout = vi.fn();
    const onSupprimer = vi.fn();
    render(
      <BarreSelection nombre={2} onSupprimer={onSupprimer} onQuitter={onQuitter} onToutSelectionner={onTout} libelle="Archiver" danger />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Quitter la sélection" }));
    fireEvent.click(screen.getByRole("button", { name: "Tout" }));
    fireEvent.click(screen.getByRole("button", { name: "Archiver" }));
    expect([onQuitter, onTout, onSupprimer].map((f) => f.mock.calls.length)).toEqual([1, 1, 1]);
  });

  it("shows the busy state while the action runs", () => {
    render(<BarreSelection nombre={2} onSupprimer={vi.fn()} onQuitter={vi.fn()} enCours />);
    expect(screen.getByRole("status", { name: "Traitement en cours" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Tout" })).toBeNull();
  });
});
