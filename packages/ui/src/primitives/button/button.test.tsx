// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Button } from "./button";
import { IconButton } from "../icon-button";

afterEach(cleanup);

describe("Button", () => {
  it.each([
    { props: {}, disabled: false, faded: false, busy: false },
    { props: { loading: true }, disabled: true, faded: false, busy: true },
    { props: { loading: true, disabled: false }, disabled: false, faded: false, busy: true },
    { props: { disabled: true }, disabled: true, faded: true, busy: false },
  ])("$props: disabled $disabled, faded $faded", ({ props, disabled, faded, busy }) => {
    render(<Button {...props}>Envoyer</Button>);
    const button = screen.getByRole("button") as HTMLButtonElement;
    expect(button.disabled).toBe(disabled);
    expect(button.className.includes("opacity-50")).toBe(faded);
    expect(button.getAttribute("aria-busy") === "true").toBe(busy);
    expect(screen.queryByRole("status", { name: "Traitement en cours" }) !== null).toBe(busy);
    // Content stays in the tree (and keeps the width); while loading it is only invisible.
    expect(screen.getByText("Envoyer").className.includes("invisible")).toBe(busy);
    expect(button.className.includes("pointer-events-none")).toBe(busy);
  });

  it("defaults to type button and lets the caller's class win", () => {
    render(<Button className="h-12 bg-danger-500">Ok</Button>);
    const button = screen.getByRole("button");
    expect(button.getAttribute("type")).toBe("button");
    expect(button.className).toContain("h-12");
    const classes = button.className.split(" ");
    expect(classes).not.toContain("h-8");
    expect(classes).not.toContain("bg-accent");
  });

  it("forwards its ref to the element", () => {
    const ref = { current: null as HTMLButtonElement | null };
    render(<Button ref={ref}>Ok</Button>);
    expect(ref.current).toBe(screen.getByRole("button"));
  });
});

describe("IconButton", () => {
  it("is named by its label and says pressed only as a toggle", () => {
    const onClick = vi.fn();
    const { rerender } = render(<IconButton label="Répondre" icon={<svg />} onClick={onClick} />);
    const button = screen.getByRole("button", { name: "Répondre" });
    expect(button.hasAttribute("aria-pressed")).toBe(false);
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledOnce();
    rerender(<IconButton label="Répondre" icon={<svg />} active />);
    expect(screen.getByRole("button", { name: "Répondre" }).getAttribute("aria-pressed")).toBe("true");
  });
});
