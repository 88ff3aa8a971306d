// The demonstration's sign-in: one owner, always signed in at creation, whose second factor and
// password are checked for their form only. Nothing is sent or stored anywhere.
import { err, ok, type AuthSession, type Capability, type LoginOutcome, type Result, type SessionInfo } from "@norvel/types";
import { forbidden, notFound, unauthorized, validation } from "../../errors";
import type { AuthService } from "../../ports/auth";
import { DEMO_ORGANIZATION, DEMO_OWNER, DEMO_SESSIONS } from "./data";

export { DEMO_DOMAIN, DEMO_ORGANIZATION, DEMO_OWNER, DEMO_SESSIONS, OWNER_SHORT_ID, MAINTENANT as AUTH_MAINTENANT } from "./data";

export interface DemoAuthOptions {
  readonly capabilities: readonly Capability[];
  readonly tokenLifetimeMinutes?: number;
  readonly now?: () => number;
}

// Placeholders of the token shapes, which no server issues.
const ACCESS_TOKEN = "demo.jeton.acces.fix";
const REFRESH_TOKEN = "demo.jeton.renouvellement.local";
const MIN_PASSWORD = 12;
const SIX_DIGITS = /^\d{6}$/;

const badCode = () =>
  validation("Code à usage unique mal formé", { userMessage: "Le code doit comporter six chiffres." });

export function createDemoAuthService(options: DemoAuthOptions): AuthService {
  const lifetime = (options.tokenLifetimeMinutes ?? 60) * 60_000;
  const now = options.now ?? Date.now;
  const capabilities = [...options.capabilities];
  const sessions: SessionInfo[] = DEMO_SESSIONS.map((s) => ({ ...s }));
  let challenge: string | null = null;

  const open = (): AuthSession => ({
    user: DEMO_OWNER,
    organization: DEMO_ORGANIZATION,
    tokens: { accessToken: ACCESS_TOKEN, refreshToken: REFRESH_TOKEN, expiresAt: new Date(now() + lifetime).toISOString() },
    capabilities,
  });
  let session: AuthSession | null = open();

  return {
    async restore() {
      return ok(session);
    },
    async login(credentials): Promise<Result<LoginOutcome>> {
      const email = credentials.email.trim().toLowerCase();
      if (email !== DEMO_OWNER.email) return err(unauthorized(`Compte inconnu : ${email}`));
      if (credentials.password === "") {
        return err(validation("Mot de passe absent", { userMessage: "Saisissez votre mot de passe." }));
      }
      if (credentials.totp === undefined) {
        challenge = `challenge-${now().toString(36)}`;
        return ok({ kind: "totp_required", challengeId: challenge });
      }
      if (!SIX_DIGITS.test(credentials.totp)) return err(badCode());
      session = open();
      return ok({ kind: "authenticated", session });
    },
    async verifyTotp(challengeId, code) {
      if (challenge !== null && challengeId !== challenge) return err(unauthorized("Défi de second facteur inconnu ou expiré"));
      if (!SIX_DIGITS.test(code)) return err(badCode());
      challenge = null;
      session = open();
      return ok(session);
    },
    async refresh() {
      if (session === null) return err(unauthorized("Aucune session à rafraîchir"));
      session = open();
      return ok(session);
    },
    async logout() {
      session = null;
      challenge = null;
      return ok();
    },
    async requestPasswordReset(email) {
      if (!email.includes("@")) {
        return err(validation("Adresse électronique invalide", { userMessage: "Saisissez une adresse électronique valide." }));
      }
      return ok();
    },
    async changePassword(current, next) {
      if (session === null) return err(unauthorized("Session close"));
      if (current === "") return err(validation("Mot de passe actuel absent", { userMessage: "Saisissez votre mot de passe actuel." }));
      if (next.length < MIN_PASSWORD) {
        return err(
          validation("Nouveau mot de passe trop court", {
            userMessage: `Choisissez un mot de passe d’au moins ${MIN_PASSWORD} caractères.`,
          }),
        );
      }
      if (next === current) {
        return err(
          validation("Nouveau mot de passe identique à l’ancien", {
            userMessage: "Le nouveau mot de passe doit être différent de l’actuel.",
          }),
        );
      }
      return ok();
    },
    async listSessions() {
      if (session === null) return err(unauthorized("Session close"));
      return ok(sessions.map((s) => ({ ...s })));
    },
    async revokeSession(id) {
      const index = sessions.findIndex((s) => s.id === id);
      if (index < 0) return err(notFound(`Session ${id} inconnue`));
      if (sessions[index]!.current) {
        return err(
          forbidden("Révocation de la session courante refusée", {
            userMessage: "Pour fermer cette session, utilisez « Se déconnecter ».",
          }),
        );
      }
      sessions.splice(index, 1);
      return ok();
    },
    currentUser() {
      return session === null ? null : session.user;
    },
  };
}
