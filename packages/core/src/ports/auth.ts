// Identity and sessions. Signing out is the session's work; `logout` forgets this service's own value.
import type { AuthSession, Credentials, LoginOutcome, Result, SessionInfo, User } from "@norvel/types";

export interface AuthService {
  /** The current session reloaded, null when there is none. */
  restore(): Promise<Result<AuthSession | null>>;
  login(credentials: Credentials): Promise<Result<LoginOutcome>>;
  verifyTotp(challengeId: string, code: string): Promise<Result<AuthSession>>;
  refresh(): Promise<Result<AuthSession>>;
  logout(): Promise<Result<void>>;
  requestPasswordReset(email: string): Promise<Result<void>>;
  changePassword(current: string, next: string): Promise<Result<void>>;
  listSessions(): Promise<Result<readonly SessionInfo[]>>;
  revokeSession(sessionId: string): Promise<Result<void>>;
  /** Synchronous: the user of the last session loaded. */
  currentUser(): User | null;
}
