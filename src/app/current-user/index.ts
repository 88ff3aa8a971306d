// The signed-in identity as screens show it. No screen writes a person's name as a literal: the
// names shown come from here.
import { useEffect, useState } from "react";
import type { Organization, User } from "@norvel/types";
import { useServices } from "../services";

export interface CurrentIdentity {
  readonly user: User | null;
  readonly organization: Organization | null;
  readonly firstName: string;
  readonly displayName: string;
  readonly email: string;
}

/** The first name to greet with; a first name that is really an address is derived from it. */
export function firstNameOf(user: User | null): string {
  if (user === null) return "";
  const { firstName, email } = user;
  if (firstName !== "" && firstName !== email && !firstName.includes("@")) return firstName;
  if (email === "") return "";
  const word = email.split("@")[0]!.split(/[._-]/)[0]!;
  return word.charAt(0).toUpperCase() + word.slice(1);
}

export function useCurrentIdentity(): CurrentIdentity {
  const { auth } = useServices();
  const [known, setKnown] = useState<{ user: User | null; organization: Organization | null }>(() => ({
    user: null,
    organization: null,
  }));

  useEffect(() => {
    let mounted = true;
    const user = auth.currentUser();
    if (user !== null) setKnown((current) => (current.user === null ? { user, organization: null } : current));
    void auth.restore().then((result) => {
      if (mounted && result.ok && result.value !== null) {
        setKnown({ user: result.value.user, organization: result.value.organization });
      }
    });
    return () => {
      mounted = false;
    };
  }, [auth]);

  const { user, organization } = known;
  return {
    user,
    organization,
    firstName: firstNameOf(user),
    displayName: user?.displayName ?? "",
    email: user?.email ?? "",
  };
}
