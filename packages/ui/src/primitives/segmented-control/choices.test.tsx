// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SegmentedControl } from "./segmented-control";
import { Tabs } from "../tabs";
import { Switch } from "../switch";
import { Checkbox } from "../checkbox";
import { SearchInput } from "../search-input";
import { Field } from "../field";
import { Input } from "../input";
import { RadioGroup } from "../radio-group";
import { Dialog } from "../dialog";

afterEach(cleanup);

const OPTIONS = [
  { value: "jour", label: "Jour" },
  { value: "semaine", label: "Semaine", disabled: true },
  { value: "mois", label: "Mois" },
];

describe("SegmentedControl", () => {
  it.each([
    { from: "jour", key: "ArrowRight", expected: "mois" },
    { from: "jour", key: "ArrowDown", expected: "mois" },
    { from: "mois", key: "ArrowRight", expected: "jour" },
    { from: "jour", key: "ArrowLeft", expected: "mois" },
    { from: "mois", key: "ArrowUp", expected: "jour" },
  ])("$key from $from selects $expected, skipping the disabled one", ({ from, key, expected }) => {
    const onValueChange = vi.fn();
    render(<SegmentedControl label="Vue" options={OPTIONS} defaultValue={from} onValueChange={onValueChange} />);
    fireEvent.keyDown(screen.getByRole("radio", { name: OPTIONS.find((o) => o.value === from)!.label }), { key });
    expect(onValueChange).toHaveBeenCalledWith(expected);
    const selected = screen.getByRole("radio", { checked: true });
    expect(selected.textContent).toBe(OPTIONS.find((o) => o.value === expected)!.label);
    expect(document.activeElement).toBe(selected);
  });

  it("keeps only the selected segment in the tab order", () => {
    render(<SegmentedControl label="Vue" options={OPTIONS} value="mois" />);
    expect(screen.getAllByRole("radio").map((r) => r.tabIndex)).toEqual([-1, -1, 0]);
    expect(screen.getByRole("radiogroup", { name: "Vue" })).toBeTruthy();
  });
});

describe("refs", () => {
  it("reach the main element while the primitive keeps its own", () => {
    const seg = { current: null as HTMLDivElement | null };
    const tabs = { current: null as HTMLDivElement | null };
    const dialog = { current: null as HTMLDivElement | null };
    render(
      <>
        <SegmentedControl ref={seg} label="Vue" options={OPTIONS} defaultValue="jour" />
        <Tabs ref={tabs} label="Onglets" items={[{ value: "a", label: "A" }]} />
        <Dialog ref={dialog} open onClose={() => {}} title="Titre" />
      </>,
    );
    expect(seg.current).toBe(screen.getByRole("radiogroup", { name: "Vue" }));
    expect(tabs.current).toBe(screen.getByRole("tablist", { name: "Onglets" }));
    expect(dialog.current).toBe(screen.getByRole("dialog", { name: "Titre" }));
    // The thumb is still measured: the primitive's own ref survived the caller's.
    expect(seg.current?.querySelector("[data-segment-thumb]")).not.toBeNull();
  });
});

describe("Tabs", () => {
  const items = [
    { value: "a", label: "Reçus" },
    { value: "b", label: "Envoyés", panelId: "p-b" },
    { value: "c", label: "Corbeille", disabled: true },
    { value: "d", label: "Archives" },
  ];
  it.each([
    { from: "a", key: "ArrowRight", expected: "Envoyés" },
    { from: "d", key: "ArrowRight", expected: "Reçus" },
    { from: "a", key: "ArrowLeft", expected: "Archives" },
    { from: "b", key: "ArrowRight", expected: "Archives" },
    { from: "d", key: "Home", expected: "Reçus" },
    { from: "a", key: "End", expected: "Archives" },
  ])("$key from $from selects $expected", ({ from, key, expected }) => {
    render(<Tabs label="Dossiers" items={items} defaultValue={from} />);
    fireEvent.keyDown(screen.getByRole("tab", { selected: true }), { key });
    const selected = screen.getByRole("tab", { selected: true });
    expect(selected.textContent).toBe(expected);
    expect(document.activeElement).toBe(selected);
  });

  it("points a tab to its panel", () => {
    render(<Tabs items={items} value="b" />);
    expect(screen.getByRole("tab", { name: "Envoyés" }).getAttribute("aria-controls")).toBe("p-b");
  });
});

describe("Switch", () => {
  it("toggles on click, labelled, with its state exposed", () => {
    const onCheckedChange = vi.fn();
    render(<Switch label="Notifications" description="Sur le bureau" onCheckedChange={onCheckedChange} />);
    const sw = screen.getByRole("switch", { name: "Notifications" });
    expect(sw.getAttribute("aria-checked")).toBe("false");
    fireEvent.click(sw);
    expect(sw.getAttribute("aria-checked")).toBe("true");
    expect(sw.getAttribute("data-state")).toBe("checked");
    fireEvent.click(screen.getByText("Notifications"));
    expect(onCheckedChange.mock.calls).toEqual([[true], [false]]);
    expect(sw.getAttribute("aria-describedby")).toBe(screen.getByText("Sur le bureau").id);
  });

  it("skips its own toggle when the caller prevented it", () => {
    render(<Switch label="Bloqué" onClick={(e) => e.preventDefault()} />);
    fireEvent.click(screen.getByRole("switch"));
    expect(screen.getByRole("switch").getAttribute("aria-checked")).toBe("false");
  });
});

describe("Checkbox", () => {
  it("sets indeterminate on the element's property and wraps a label", () => {
    const { rerender } = render(<Checkbox label="Tout sélectionner" indeterminate />);
    const box = screen.getByRole("checkbox", { name: "Tout sélectionner" }) as HTMLInputElement;
    expect(box.indeterminate).toBe(true);
    rerender(<Checkbox label="Tout sélectionner" />);
    expect(box.indeterminate).toBe(false);
    fireEvent.click(screen.getByText("Tout sélectionner"));
    expect(box.checked).toBe(true);
  });
});

describe("RadioGroup", () => {
  it("shares one generated name and reports the choice", () => {
    const onValueChange = vi.fn();
    render(
      <RadioGroup
        label="Thème"
        options={[
          { value: "clair", label: "Clair" },
          { value: "sombre", label: "Sombre" },
        ]}
        defaultValue="clair"
        onValueChange={onValueChange}
      />,
    );
    const radios = screen.getAllByRole("radio") as HTMLInputElement[];
    expect(new Set(radios.map((r) => r.name)).size).toBe(1);
    expect(radios[0]!.name).not.toBe("");
    fireEvent.click(screen.getByLabelText("Sombre"));
    expect(onValueChange).toHaveBeenCalledWith("sombre");
    expect(screen.getByRole("radiogroup", { name: "Thème" })).toBeTruthy();
  });
});

describe("SearchInput", () => {
  it("clears on Escape without letting the key travel, and lets it travel when empty", () => {
    const outer = vi.fn();
    render(
      <div onKeyDown={outer}>
        <SearchInput defaultValue="facture" shortcut="Ctrl+K" />
      </div>,
    );
    const field = screen.getByRole("searchbox") as HTMLInputElement;
    expect(field.placeholder).toBe("Rechercher…");
    fireEvent.keyDown(field, { key: "Escape" });
    expect(field.value).toBe("");
    expect(outer).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: "Escape" });
    expect(outer).toHaveBeenCalledOnce();
    // The shortcut shows again once empty.
    expect(screen.getByText("Ctrl plus K")).toBeTruthy();
  });

  it("has a clear button while there is text that gives the focus back", () => {
    const onValueChange = vi.fn();
    render(<SearchInput value="x" onValueChange={onValueChange} />);
    fireEvent.click(screen.getByRole("button", { name: "Effacer la recherche" }));
    expect(onValueChange).toHaveBeenCalledWith("");
    expect(document.activeElement).toBe(screen.getByRole("searchbox"));
  });

  it("shows a spinner instead of the magnifier while loading", () => {
    render(<SearchInput loading />);
    expect(screen.getByRole("status")).toBeTruthy();
  });
});

describe("Field", () => {
  it("ties label, description and state to the control given as a function", () => {
    render(
      <Field label="Adresse" description="Votre adresse de connexion" required>
        {(control) => <Input {...control} />}
      </Field>,
    );
    const input = screen.getByRole("textbox", { name: /Adresse/ });
    expect(input.getAttribute("aria-required")).toBe("true");
    expect(screen.getByText("Votre adresse de connexion").id).toBe(input.getAttribute("aria-describedby"));
  });

  it("replaces the description by an announced error and marks the control invalid", () => {
    render(
      <Field label="Adresse" description="Aide" error="Adresse invalide.">
        {(control) => <input {...control} />}
      </Field>,
    );
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toBe("Adresse invalide.");
    expect(screen.queryByText("Aide")).toBeNull();
    const input = screen.getByRole("textbox");
    expect(input.getAttribute("aria-invalid")).toBe("true");
    expect(input.getAttribute("aria-describedby")).toBe(alert.id);
  });

  it("draws an Input of an erroring field invalid without being told twice", () => {
    render(
      <Field label="Serveur" error="Adresse inconnue.">
        {(control) => <Input {...control} />}
      </Field>,
    );
    const input = screen.getByRole("textbox", { name: "Serveur" });
    expect(input.getAttribute("aria-invalid")).toBe("true");
    expect(input.parentElement?.getAttribute("data-invalid")).toBe("true");
  });

  it("does not point the label at plain children", () => {
    render(
      <Field label="Libre">
        <input />
      </Field>,
    );
    expect(screen.getByText("Libre").hasAttribute("for")).toBe(false);
  });
});
