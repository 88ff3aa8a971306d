// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createWebPlatform, type Platform, type UpdateService, type UpdateStatus } from "@norvel/platform";
import { BandeauMiseAJour } from "./BandeauMiseAJour";
import { CLE_DERNIER_SUCCES, doitVerifier, joursDeSilence, lireDernierSucces } from "./mise-a-jour-auto";
import { PlatformProvider } from "./platform";

const HOUR = 3_600_000;
const DAY = 24 * HOUR;
const NOW = Date.UTC(2026, 11, 15, 9);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function mount(answers: Array<UpdateStatus | Error>, available = true) {
  const check = vi.fn(async () => {
    const next = answers.length > 1 ? answers.shift()! : answers[0]!;
    if (next instanceof Error) throw next;
    return next;
  });
  const updates: UpdateService = { available, check, install: vi.fn(async () => ({ ok: true as const })) };
  const platform: Platform = { ...createWebPlatform(), updates };
  render(
    <PlatformProvider platform={platform}>
      <BandeauMiseAJour />
    </PlatformProvider>,
  );
  return { check, updates };
}

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

describe("the automatic check's arithmetic", () => {
  it.each([
    [null, null],
    ["0", null],
    ["abc", null],
    ["-5", null],
    ["12.5", null],
    [String(NOW - HOUR), NOW - HOUR],
  ])("reads the stored %s as %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem(CLE_DERNIER_SUCCES, stored);
    expect(lireDernierSucces(localStorage)).toBe(expected);
  });

  it("checks every six hours and counts whole days of silence after seven", () => {
    expect([doitVerifier(null, NOW), doitVerifier(NOW - 5 * HOUR, NOW), doitVerifier(NOW - 6 * HOUR, NOW)]).toEqual([true, false, true]);
    expect([joursDeSilence(null, NOW), joursDeSilence(NOW - 7 * DAY + 1, NOW), joursDeSilence(NOW - 7 * DAY, NOW), joursDeSilence(NOW - 8.9 * DAY, NOW)]).toEqual([
      null,
      null,
      7,
      8,
    ]);
  });
});

describe("BandeauMiseAJour", () => {
  it("checks three seconds after start on a fresh machine and stores the success", async () => {
    const { check } = mount([{ kind: "up_to_date" }]);
    await advance(2_999);
    expect(check).not.toHaveBeenCalled();
    await advance(1);
    expect(check).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem(CLE_DERNIER_SUCCES)).toBe(String(NOW + 3_000));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("does not repeat a check that succeeded five hours ago, until the next tick", async () => {
    localStorage.setItem(CLE_DERNIER_SUCCES, String(NOW - 5 * HOUR));
    const { check } = mount([{ kind: "available", version: "1.7.0" }]);
    await advance(3_000);
    expect(check).not.toHaveBeenCalled();
    await advance(6 * HOUR);
    expect(check).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("status").textContent).toContain("NorvelSuite 1.7.0 est disponible.");
  });

  it("says nothing of failures, then counts the days of silence", async () => {
    localStorage.setItem(CLE_DERNIER_SUCCES, String(NOW - 7 * DAY + 4 * HOUR));
    const { check } = mount([new Error("réseau"), { kind: "error", message: "injoignable" }]);
    await advance(3_000);
    expect(check).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("status")).toBeNull();
    await advance(6 * HOUR);
    const banner = screen.getByRole("status");
    expect(banner.textContent).toBe(
      "Aucune mise à jour n’a pu être vérifiée depuis 7 jours. Ce poste ne reçoit plus les corrections — vérifiez sa connexion à mises-a-jour.norvelsuite.fr.Réessayer",
    );
    expect(banner.querySelector("strong")!.textContent).toBe("7 jours");
    await advance(4 * 6 * HOUR);
    expect(screen.getByRole("status").querySelector("strong")!.textContent).toBe("8 jours");
  });

  it("shows a found version over a long silence, and hides it until the next start on « Plus tard »", async () => {
    localStorage.setItem(CLE_DERNIER_SUCCES, String(NOW - 30 * DAY));
    mount([{ kind: "available", version: "1.7.0", notes: "Corrections." }]);
    await advance(3_000);
    expect(screen.getByRole("status").textContent).toContain("NorvelSuite 1.7.0 est disponible.Corrections.");
    fireEvent.click(screen.getByRole("button", { name: "Plus tard" }));
    expect(screen.queryByRole("status")).toBeNull();
    cleanup();
    localStorage.setItem(CLE_DERNIER_SUCCES, String(NOW - 30 * DAY));
    mount([{ kind: "available", version: "1.7.0" }]);
    await advance(3_000);
    expect(screen.getByRole("status").textContent).toContain("NorvelSuite 1.7.0 est disponible.");
  });

  it.each([
    ["a platform without updates (a plain browser)", false, { kind: "unsupported" } as UpdateStatus, 0],
    ["a copy its package manager updates", true, { kind: "unsupported", message: "gestionnaire de paquets" } as UpdateStatus, 1],
  ])("never warns for %s", async (_name, available, answer, checks) => {
    localStorage.setItem(CLE_DERNIER_SUCCES, String(NOW - 30 * DAY));
    const { check } = mount([answer], available);
    await advance(3_000);
    await advance(3 * 6 * HOUR);
    expect(check).toHaveBeenCalledTimes(checks);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("installs with its progress and shows a refusal", async () => {
    const { updates } = mount([{ kind: "available", version: "1.7.0" }]);
    let progress: ((r: number, t: number | null) => void) | undefined;
    let finish: (v: { ok: false; message: string }) => void = () => undefined;
    updates.install = (p) => {
      progress = p;
      return new Promise((resolve) => (finish = resolve));
    };
    await advance(3_000);
    fireEvent.click(screen.getByRole("button", { name: "Installer" }));
    const bar = screen.getByRole("progressbar", { name: "Téléchargement de la mise à jour" });
    expect(bar.getAttribute("data-state")).toBe("indeterminate");
    await act(async () => progress!(50, 200));
    expect(bar.getAttribute("aria-valuenow")).toBe("50");
    expect(screen.queryByRole("button", { name: "Plus tard" })).toBeNull();
    await act(async () => finish({ ok: false, message: "La signature de la mise à jour ne correspond pas." }));
    expect(screen.getByText("La signature de la mise à jour ne correspond pas.")).toBeTruthy();
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(screen.getByRole("button", { name: "Installer" })).toBeTruthy();
  });
});
