export const PRINCIPALS_ROOT: string;
export interface PrincipalUser {
  readonly id: string;
  readonly displayName?: string;
  readonly email?: string;
  readonly alternateEmails?: readonly string[];
}
export function principalMultistatus(user: PrincipalUser, body: string): string;
export function principalIdOf(pathname: string): string | undefined;
