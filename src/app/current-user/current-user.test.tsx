// @vitest-environment jsdom
import { renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { ok, type AuthSession, type User } from "@norvel/types";
import { Providers, recordingServices, testQueryClient } from "../test-support";
import { firstNameOf, useCurrentIdentity } from ".";

const user = (firstName: string, email: string): User => ({
  id: "u",
  organizationId: "o",
  email,
  displayName: `${firstName} Nord`,
  firstName,
  lastName: "Nord",
  avatarUrl: null,
  role: "owner",
  permissions: [],
  locale: "fr-FR",
  timezone: "Europe/Paris",
  twoFactorEnabled: false,
  createdAt: "1970-01-01T00:00:00.000Z",
});

describe("firstName", () => {
  it.each([
    ["Élodie", "elodie@atelier.fr", "Élodie"],
    ["atelier-nord@atelier.fr", "atelier-nord@atelier.fr", "Atelier"],
    ["", "jean.dupont@atelier.fr", "Jean"],
    ["", "marie_claire@atelier.fr", "Marie"],
    ["a@b", "paul@atelier.fr", "Paul"],
    ["", "", ""],
    ["x@y", "", ""],
  ])("first name %j with e-mail %j gives %j", (first, email, expected) => {
    expect(firstNameOf(user(first, email))).toBe(expected);
  });

  it("is empty without user", () => {
    expect(firstNameOf(null)).toBe("");
  });
});

describe("useCurrentIdentity", () => {
  it("shows the loaded user at once, then the restored session with its organisation", async () => {
    const loaded = user("Anne", "anne@atelier.fr");
    const session = {
      user: { ...loaded, displayName: "Anne Nord (restaurée)" },
      organization: { id: "nc:h", name: "h", slug: "h", plan: "suite", storageQuota: 0, storageUsed: 0, createdAt: "" },
      tokens: { accessToken: "", refreshToken: "", expiresAt: "" },
      capabilities: [],
    } satisfies AuthSession;
    let release: () => void = () => undefined;
    const { services, calls } = recordingServices({
      auth: {
        currentUser: () => loaded,
        restore: () => new Promise((resolve) => (release = () => resolve(ok(session)))),
      },
    });
    const client = testQueryClient();
    const wrapper = ({ children }: { children: ReactNode }) => <Providers services={services} client={client}>{children}</Providers>;
    const { result } = renderHook(() => useCurrentIdentity(), { wrapper });
    await waitFor(() => expect(result.current.displayName).toBe("Anne Nord"));
    expect(result.current).toMatchObject({ organization: null, firstName: "Anne", email: "anne@atelier.fr" });
    release();
    await waitFor(() => expect(result.current.displayName).toBe("Anne Nord (restaurée)"));
    expect(result.current.organization?.id).toBe("nc:h");
    expect(calls.filter((c) => c.member === "restore").length).toBeGreaterThanOrEqual(1);
  });
});
