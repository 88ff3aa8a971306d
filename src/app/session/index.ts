export { SessionProvider, useSession, useSessionIfAny } from "./provider";
export { SessionGate, type SessionGateProps } from "./gate";
export type { SessionAccount, SessionServicesFactory, SessionState, SessionStatus, SignInInput } from "./types";
