// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createRef, useRef, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ConfirmDialog, ConfirmDialogProvider, useConfirm, type ConfirmOptions } from "./confirm-dialog";
import { Dialog } from "./dialog";
import { Menu, type MenuEntry } from "../menu";
import { Button } from "../button";
import { ToastProvider, useToast, type ToastApi } from "../toast";
import { Tooltip } from "../tooltip";
import { Popover } from "../popover";
import { SearchInput } from "../search-input";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function MenuInDialog({ entries, onClose }: { entries: MenuEntry[]; onClose: () => void }) {
  const [open, setOpen] = useState(false);
  const trigger = useRef<HTMLButtonElement>(null);
  return (
    <Dialog open onClose={onClose} title="Message">
      <button ref={trigger} type="button" onClick={() => setOpen((o) => !o)}>
        Actions
      </button>
      <Menu open={open} onOpenChange={setOpen} anchor={trigger.current} entries={entries} label="Actions du message" />
    </Dialog>
  );
}

const entries = (onSelect: (id: string) => void): MenuEntry[] => [
  { id: "lu", label: "Marquer comme lu", onSelect: () => onSelect("lu"), shortcut: "Ctrl+U" },
  { separator: true },
  { id: "arch", label: "Archiver", disabled: true },
  { id: "pin", label: "Épingler", checked: true, onSelect: () => onSelect("pin") },
  { id: "del", label: "Supprimer", destructive: true, onSelect: () => onSelect("del") },
];

const key = (k: string, opts: Record<string, unknown> = {}) => fireEvent.keyDown(document.activeElement!, { key: k, ...opts });

describe("Menu", () => {
  it("moves over selectable items with wrap-around, Home and End", () => {
    render(<MenuInDialog entries={entries(vi.fn())} onClose={vi.fn()} />);
    fireEvent.click(screen.getByText("Actions"));
    const name = () => document.activeElement?.textContent;
    expect(name()).toMatch(/^Marquer comme lu/);
    key("ArrowDown");
    expect(name()).toBe("Épingler");
    key("ArrowDown");
    expect(name()).toBe("Supprimer");
    key("ArrowDown");
    expect(name()).toMatch(/^Marquer/);
    key("ArrowUp");
    expect(name()).toBe("Supprimer");
    key("Home");
    expect(name()).toMatch(/^Marquer/);
    key("End");
    expect(name()).toBe("Supprimer");
    expect(screen.getByRole("menuitemcheckbox", { name: "Épingler" }).getAttribute("aria-checked")).toBe("true");
    expect(screen.getByRole("menu", { name: "Actions du message" }).querySelectorAll("[tabindex='0']").length).toBe(1);
  });

  it("closes first, then runs the chosen item", () => {
    const order: string[] = [];
    const anchor = document.createElement("button");
    document.body.appendChild(anchor);
    render(
      <Menu
        open
        onOpenChange={(open) => order.push(open ? "ouvre" : "ferme")}
        anchor={anchor}
        entries={entries((id) => order.push(id))}
      />,
    );
    fireEvent.click(screen.getByRole("menuitem", { name: "Supprimer" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Archiver" }));
    expect(order).toEqual(["ferme", "del"]);
    anchor.remove();
  });

  it("gives the focus back to the trigger on closing", () => {
    render(<MenuInDialog entries={entries(vi.fn())} onClose={vi.fn()} />);
    const trigger = screen.getByText("Actions");
    trigger.focus();
    fireEvent.click(trigger);
    expect(document.activeElement?.getAttribute("role")).toBe("menuitem");
    fireEvent.click(screen.getByRole("menuitem", { name: "Supprimer" }));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });

  it("Escape closes the menu alone, a second Escape the dialog", () => {
    const onClose = vi.fn();
    render(<MenuInDialog entries={entries(vi.fn())} onClose={onClose} />);
    fireEvent.click(screen.getByText("Actions"));
    key("Escape");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    key("Escape");
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("a pointer-down outside closes the menu but not the dialog under it", () => {
    const onClose = vi.fn();
    render(<MenuInDialog entries={entries(vi.fn())} onClose={onClose} />);
    fireEvent.click(screen.getByText("Actions"));
    fireEvent.pointerDown(document.querySelector("[data-dialog-overlay]")!);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.pointerDown(document.querySelector("[data-dialog-overlay]")!);
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("Tab closes the menu", () => {
    render(<MenuInDialog entries={entries(vi.fn())} onClose={vi.fn()} />);
    fireEvent.click(screen.getByText("Actions"));
    key("Tab");
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("Dialog", () => {
  it("is a labelled modal dialog that takes the focus and gives it back", () => {
    function Host() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>
            Ouvrir
          </button>
          <Dialog open={open} onClose={() => setOpen(false)} title="Nouveau dossier" description="Choisissez un nom." />
        </>
      );
    }
    render(<Host />);
    const opener = screen.getByText("Ouvrir");
    opener.focus();
    fireEvent.click(opener);
    const dialog = screen.getByRole("dialog", { name: "Nouveau dossier" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(screen.getByText("Choisissez un nom.").id).toBe(dialog.getAttribute("aria-describedby"));
    expect(document.activeElement).toBe(dialog);
    fireEvent.click(screen.getByRole("button", { name: "Fermer" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
    // Nor a banner nor a content-info landmark of its own beside the page's.
    fireEvent.click(opener);
    expect(screen.getByRole("dialog").querySelector("header, footer")).toBeNull();
  });

  it("gives the focus to the screen's heading when what opened it is gone", () => {
    function Host() {
      const [opener, setOpener] = useState(true);
      return (
        <main>
          <h1>Agenda</h1>
          {opener && (
            <button type="button" onClick={() => setOpener(false)}>
              Ouvrir
            </button>
          )}
          <Dialog open={!opener} onClose={() => setOpener(true)} title="Nouvel événement" />
        </main>
      );
    }
    render(<Host />);
    fireEvent.click(screen.getByText("Ouvrir"));
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole("heading", { name: "Agenda" }));
  });

  it.each([
    { order: "confirm_last" as const, expected: ["Annuler", "Créer"] },
    { order: "confirm_first" as const, expected: ["Créer", "Annuler"] },
  ])("puts the actions in $order order", ({ order, expected }) => {
    render(
      <Dialog
        open
        onClose={vi.fn()}
        title="T"
        buttonOrder={order}
        dismissible={false}
        actions={[<Button key="a">Annuler</Button>, <Button key="b">Créer</Button>]}
      />,
    );
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(expected);
  });

  it("Escape that clears a search field inside stays there; the next one closes", () => {
    const onClose = vi.fn();
    render(
      <Dialog open onClose={onClose} title="Déplacer">
        <SearchInput defaultValue="fact" />
      </Dialog>,
    );
    const field = screen.getByRole("searchbox");
    fireEvent.keyDown(field, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: "Escape" });
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("ignores the overlay when told so", () => {
    const onClose = vi.fn();
    render(<Dialog open onClose={onClose} title="T" closeOnOverlayClick={false} />);
    fireEvent.pointerDown(document.querySelector("[data-dialog-overlay]")!);
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("Popover", () => {
  it("closes on a pointer-down outside, but not on its anchor or the ignored elements", () => {
    const onOpenChange = vi.fn();
    const anchor = document.createElement("button");
    const ignored = document.createElement("div");
    const elsewhere = document.createElement("div");
    document.body.append(anchor, ignored, elsewhere);
    render(
      <Popover open onOpenChange={onOpenChange} anchor={anchor} ignoreOutside={[ignored]} aria-label="Filtrer">
        <button type="button">Appliquer</button>
      </Popover>,
    );
    // Focus goes to the first focusable element inside.
    expect(document.activeElement?.textContent).toBe("Appliquer");
    for (const el of [anchor, ignored, screen.getByText("Appliquer")]) fireEvent.pointerDown(el);
    expect(onOpenChange).not.toHaveBeenCalled();
    fireEvent.pointerDown(elsewhere);
    expect(onOpenChange).toHaveBeenCalledWith(false);
    anchor.remove();
    ignored.remove();
    elsewhere.remove();
  });
});

describe("ConfirmDialog", () => {
  it.each([
    { destructive: true, focused: "Annuler", enter: false },
    { destructive: false, focused: "Confirmer", enter: true },
  ])("destructive $destructive starts on $focused", ({ destructive, focused, enter }) => {
    const onResolve = vi.fn();
    render(<ConfirmDialog open onResolve={onResolve} title="Supprimer 3 messages ?" destructive={destructive} />);
    expect(document.activeElement?.textContent).toBe(focused);
    // Enter on a focused button clicks it.
    fireEvent.click(document.activeElement!);
    expect(onResolve).toHaveBeenCalledWith(enter);
  });

  it("counts Escape and the overlay as a refusal", () => {
    const onResolve = vi.fn();
    render(<ConfirmDialog open onResolve={onResolve} title="Vider la corbeille ?" />);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    fireEvent.pointerDown(document.querySelector("[data-dialog-overlay]")!);
    expect(onResolve.mock.calls).toEqual([[false], [false]]);
  });

  it("through the provider, a new request refuses the pending one", async () => {
    let confirm: ((o: ConfirmOptions) => Promise<boolean>) | undefined;
    function Grab() {
      confirm = useConfirm();
      return null;
    }
    render(
      <ConfirmDialogProvider>
        <Grab />
      </ConfirmDialogProvider>,
    );
    let first!: Promise<boolean>;
    let second!: Promise<boolean>;
    act(() => {
      first = confirm!({ title: "Première ?" });
    });
    act(() => {
      second = confirm!({ title: "Seconde ?", confirmLabel: "Oui" });
    });
    await expect(first).resolves.toBe(false);
    expect(screen.getByRole("dialog", { name: "Seconde ?" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Oui" }));
    await expect(second).resolves.toBe(true);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("useConfirm outside its provider says so", () => {
    function Bad() {
      useConfirm();
      return null;
    }
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Bad />)).toThrow("useConfirm() exige un <ConfirmDialogProvider> au-dessus dans l’arbre.");
  });
});

describe("Toasts", () => {
  function setup(duration?: number) {
    let api!: ToastApi;
    function Grab() {
      api = useToast();
      return null;
    }
    const utils = render(
      <ToastProvider duration={duration}>
        <Grab />
      </ToastProvider>,
    );
    return { api: () => api, ...utils };
  }
  const titles = () => Array.from(document.querySelectorAll("[data-tone] p:first-child")).map((p) => p.textContent);

  it("names toasts in order and keeps the four newest", () => {
    vi.useFakeTimers();
    const { api } = setup();
    const ids: string[] = [];
    act(() => {
      for (const n of [1, 2, 3, 4, 5]) ids.push(api().info(`n${n}`));
    });
    expect(ids).toEqual(["toast-1", "toast-2", "toast-3", "toast-4", "toast-5"]);
    expect(titles()).toEqual(["n2", "n3", "n4", "n5"]);
    expect(screen.getByRole("region", { name: "Notifications" }).getAttribute("aria-live")).toBe("polite");
  });

  it.each([
    { make: (t: ToastApi) => t.success("ok"), gone: 5000 },
    { make: (t: ToastApi) => t.error("échec"), gone: 8000 },
    { make: (t: ToastApi) => t.show({ title: "long", duration: 12000 }), gone: 12000 },
  ])("goes after its duration ($gone ms)", ({ make, gone }) => {
    vi.useFakeTimers();
    const { api } = setup();
    act(() => {
      make(api());
    });
    act(() => {
      vi.advanceTimersByTime(gone - 1);
    });
    expect(titles().length).toBe(1);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(titles().length).toBe(0);
  });

  it("keeps a toast of duration 0 until dismissed, and runs an action then dismisses", () => {
    vi.useFakeTimers();
    const { api } = setup();
    const onSelect = vi.fn();
    act(() => {
      api().show({ title: "envoi", tone: "progress", duration: 0, action: { label: "Annuler l’envoi", onSelect } });
    });
    act(() => {
      vi.advanceTimersByTime(60_000);
    });
    expect(screen.getByRole("status", { name: "Opération en cours" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Annuler l’envoi" }));
    expect(onSelect).toHaveBeenCalledOnce();
    expect(titles()).toEqual([]);
  });

  it("dismisses one, all, and clears its timers on unmount", () => {
    vi.useFakeTimers();
    const { api, unmount } = setup();
    act(() => {
      api().info("a");
      api().info("b");
    });
    fireEvent.click(screen.getAllByRole("button", { name: "Masquer la notification" })[0]!);
    expect(titles()).toEqual(["b"]);
    act(() => {
      api().info("c");
      api().dismissAll();
    });
    expect(titles()).toEqual([]);
    act(() => {
      api().info("d");
    });
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("useToast outside its provider says so", () => {
    function Bad() {
      useToast();
      return null;
    }
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Bad />)).toThrow("useToast() exige un <ToastProvider> au-dessus dans l’arbre.");
  });
});

describe("Tooltip", () => {
  it("opens after its delay for a mouse, never for touch, and closes on leave", () => {
    vi.useFakeTimers();
    render(
      <Tooltip content="Actualiser" shortcut="F5">
        <button type="button">↻</button>
      </Tooltip>,
    );
    const wrapper = screen.getByRole("button").parentElement!;
    fireEvent.pointerEnter(wrapper, { pointerType: "touch" });
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(screen.queryByRole("tooltip")).toBeNull();
    fireEvent.pointerEnter(wrapper, { pointerType: "mouse" });
    act(() => {
      vi.advanceTimersByTime(419);
    });
    expect(screen.queryByRole("tooltip")).toBeNull();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(screen.getByRole("tooltip").textContent).toContain("Actualiser");
    expect(screen.getByRole("button").getAttribute("aria-describedby")).toBe(screen.getByRole("tooltip").id);
    fireEvent.pointerLeave(wrapper);
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("hands its trigger's wrapper to a ref", () => {
    const ref = createRef<HTMLSpanElement>();
    render(
      <Tooltip content="Actualiser" ref={ref}>
        <button type="button">↻</button>
      </Tooltip>,
    );
    expect(ref.current).toBe(screen.getByRole("button").parentElement);
  });

  it("opens nothing for empty content", () => {
    vi.useFakeTimers();
    render(
      <Tooltip content="">
        <button type="button">x</button>
      </Tooltip>,
    );
    fireEvent.pointerEnter(screen.getByRole("button").parentElement!, { pointerType: "mouse" });
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(screen.queryByRole("tooltip")).toBeNull();
  });
});
