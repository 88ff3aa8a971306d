// The frame's page of the gallery has no sign-in: a session that is always open on sample data.
export function useSession() {
  return {
    status: "demo" as const,
    account: null,
    signOut: async () => {
      document.body.dataset.signedOut = "true";
    },
  };
}

export function useSessionIfAny() {
  return useSession();
}
