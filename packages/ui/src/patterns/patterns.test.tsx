// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { appError } from "@norvel/types";
import { KeyValueList } from "./key-value-list";
import { ComingSoon, EmptyState, ErrorState, LoadingState } from "./states";
import { PageHeader } from "./page-header";
import { StatusDot } from "./status-dot";

afterEach(cleanup);

describe("KeyValueList", () => {
  it("hides empty rows that ask for it and shows a dash for the others", () => {
    render(
      <KeyValueList
        items={[
          { label: "Adresse", value: "marie@exemple.fr" },
          { label: "Téléphone", value: "", hideWhenEmpty: true },
          { label: "Société", value: null },
          { label: "Notes", value: false, hideWhenEmpty: true },
          { label: "Messages", value: 0 },
        ]}
      />,
    );
    expect(screen.getAllByRole("term").map((t) => t.textContent)).toEqual(["Adresse", "Société", "Messages"]);
    expect(screen.getAllByRole("definition").map((d) => d.textContent)).toEqual(["marie@exemple.fr", "—", "0"]);
    expect(screen.getAllByRole("definition")[0]!.className).toContain("selectable");
  });

  it("renders nothing when every row is hidden", () => {
    const { container } = render(<KeyValueList items={[{ label: "Vide", value: undefined, hideWhenEmpty: true }]} />);
    expect(container.innerHTML).toBe("");
  });
});

describe("ErrorState", () => {
  const retry = vi.fn();
  it.each([
    {
      name: "an error without a user message",
      props: { error: appError("network", "fetch failed: ECONNREFUSED") },
      text: "Le service n’a pas répondu. Vérifiez votre connexion, puis réessayez.",
      detail: "network — fetch failed: ECONNREFUSED",
    },
    {
      name: "an error with its sentence",
      props: { error: appError("forbidden", "403", { userMessage: "Accès refusé." }) },
      text: "Accès refusé.",
      detail: "forbidden — 403",
    },
    {
      name: "an explicit message and detail",
      props: { message: "Impossible d’ouvrir le dossier.", detail: "ENOENT", error: appError("not_found", "x") },
      text: "Impossible d’ouvrir le dossier.",
      detail: "ENOENT",
    },
    {
      name: "an empty message and an empty user message",
      props: { message: "", error: appError("network", "x", { userMessage: "" }) },
      text: "Le service n’a pas répondu. Vérifiez votre connexion, puis réessayez.",
      detail: "network — x",
    },
    { name: "nothing at all", props: {}, text: "Le service n’a pas répondu. Vérifiez votre connexion, puis réessayez.", detail: null },
  ])("with $name", ({ props, text, detail }) => {
    render(<ErrorState onRetry={retry} {...props} />);
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toContain("Une erreur est survenue");
    expect(alert.textContent).toContain(text);
    expect(alert.querySelector("pre")?.textContent ?? null).toBe(detail);
    if (detail) expect(alert.querySelector("summary")?.textContent).toBe("Détail technique");
    fireEvent.click(screen.getByRole("button", { name: "Réessayer" }));
    expect(retry).toHaveBeenCalled();
  });
});

describe("EmptyState and ComingSoon", () => {
  it("an empty state always offers its action", () => {
    const onClick = vi.fn();
    render(
      <EmptyState
        title="Aucun message"
        description="Ce dossier est vide."
        action={{ label: "Écrire un message", onClick, icon: "edit" }}
        secondaryAction={{ label: "Actualiser", onClick: vi.fn() }}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Écrire un message" }));
    expect(onClick).toHaveBeenCalledOnce();
    expect(screen.getByRole("button", { name: "Actualiser" }).getAttribute("data-variant")).toBe("secondary");
  });

  it("coming soon names the module and the service required", () => {
    const { container } = render(
      <ComingSoon module="Notes" explanation="Le serveur ne propose pas encore de notes." requiredService="WebDAV" />,
    );
    expect(container.textContent).toContain("Bientôt disponible");
    expect(container.textContent).toContain("Service requis\u00A0: WebDAV");
  });
});

describe("LoadingState", () => {
  it.each([
    { variant: "list" as const, rows: 8, rowCount: 8 },
    { variant: "list" as const, rows: 3, rowCount: 3 },
    { variant: "page" as const, rows: 8, rowCount: 0 },
  ])("$variant with $rows rows is a busy polite region", ({ variant, rows, rowCount }) => {
    const { container } = render(<LoadingState variant={variant} rows={rows} />);
    const status = screen.getByRole("status");
    expect(status.getAttribute("aria-busy")).toBe("true");
    expect(status.textContent).toBe("Chargement…");
    expect(container.querySelectorAll("[data-skeleton-row]").length).toBe(rowCount);
  });
});

describe("PageHeader and StatusDot", () => {
  it("keeps the header height whatever the subtitle", () => {
    const { rerender } = render(<PageHeader title="Courrier" />);
    const height = screen.getByRole("banner").className.match(/\bh-\d+\b/)?.[0];
    rerender(<PageHeader title="Courrier" subtitle="12 non lus" />);
    expect(screen.getByRole("banner").className.match(/\bh-\d+\b/)?.[0]).toBe(height);
    expect(height).toBe("h-14");
  });

  it("a hidden label stays for screen readers and as the tooltip", () => {
    const { container } = render(<StatusDot tone="success" label="Synchronisé" labelHidden />);
    expect(screen.getByText("Synchronisé").className).toBe("sr-only");
    expect(container.firstElementChild?.getAttribute("title")).toBe("Synchronisé");
  });
});
