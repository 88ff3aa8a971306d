import { describe, expect, test } from "vitest";
import { createDemoAuthService } from ".";

const NOW = Date.parse("2026-09-03T09:12:00.000Z");
const auth = () => createDemoAuthService({ capabilities: ["mail.read"], now: () => NOW });
const OWNER = "julien.marchal@atelier-marchal.fr";

describe("demonstration sign-in", () => {
  test("starts signed in with placeholder tokens of a fixed shape, and logout ends it", async () => {
    const service = auth();
    const restored = await service.restore();
    const session = restored.ok ? restored.value : null;
    expect(session?.tokens.accessToken).toHaveLength(20);
    expect(session?.tokens.refreshToken).toHaveLength(31);
    expect(session?.tokens.expiresAt).toBe(new Date(NOW + 3_600_000).toISOString());
    expect(session?.capabilities).toEqual(["mail.read"]);
    expect(service.currentUser()?.email).toBe(OWNER);
    await service.logout();
    expect(await service.restore()).toEqual({ ok: true, value: null });
    expect(service.currentUser()).toBeNull();
    const refresh = await service.refresh();
    expect(refresh.ok || refresh.error.message).toBe("Aucune session à rafraîchir");
  });

  test("login asks for the second factor, whose code must be six digits", async () => {
    const service = auth();
    const unknown = await service.login({ email: "x@y.fr", password: "p" });
    expect(unknown.ok || [unknown.error.code, unknown.error.message]).toEqual(["unauthorized", "Compte inconnu : x@y.fr"]);
    const empty = await service.login({ email: OWNER, password: "" });
    expect(empty.ok || empty.error.userMessage).toBe("Saisissez votre mot de passe.");
    const first = await service.login({ email: ` ${OWNER.toUpperCase()} `, password: "n’importe lequel" });
    expect(first).toEqual({ ok: true, value: { kind: "totp_required", challengeId: `challenge-${NOW.toString(36)}` } });
    for (const code of ["12345", "abcdef", "1234567"]) {
      const refused = await service.verifyTotp(`challenge-${NOW.toString(36)}`, code);
      expect(refused.ok || refused.error.userMessage, code).toBe("Le code doit comporter six chiffres.");
    }
    const other = await service.verifyTotp("challenge-autre", "123456");
    expect(other.ok || other.error.message).toBe("Défi de second facteur inconnu ou expiré");
    expect((await service.verifyTotp(`challenge-${NOW.toString(36)}`, "123456")).ok).toBe(true);
  });

  test("password change: 11 characters refused, 12 accepted and nothing changes", async () => {
    const service = auth();
    const short = await service.changePassword("ancien", "a".repeat(11));
    expect(short.ok || short.error.userMessage).toBe("Choisissez un mot de passe d’au moins 12 caractères.");
    expect((await service.changePassword("ancien", "a".repeat(12))).ok).toBe(true);
    const same = await service.changePassword("a".repeat(12), "a".repeat(12));
    expect(same.ok || same.error.userMessage).toBe("Le nouveau mot de passe doit être différent de l’actuel.");
    const reset = await service.requestPasswordReset("sans-arobase");
    expect(reset.ok || reset.error.userMessage).toBe("Saisissez une adresse électronique valide.");
  });

  test("sessions: three listed, the current one cannot be revoked", async () => {
    const service = auth();
    const listed = await service.listSessions();
    expect(listed.ok && listed.value.map((s) => s.platform)).toEqual(["windows", "mobile", "web"]);
    const current = await service.revokeSession("ses-poste-atelier");
    expect(current.ok || current.error.userMessage).toBe("Pour fermer cette session, utilisez « Se déconnecter ».");
    expect((await service.revokeSession("ses-telephone")).ok).toBe(true);
    const again = await service.revokeSession("ses-telephone");
    expect(again.ok || again.error.message).toBe("Session ses-telephone inconnue");
  });
});
