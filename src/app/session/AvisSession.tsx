// The session's notice once the application is open (the sign-in screen shows its own): a
// password the box said would be kept, and that the store did not keep.
import { useState } from "react";
import { BandeauAvis } from "../../shell/BandeauAvis";
import { useSessionIfAny } from "./provider";

export function AvisSession() {
  const session = useSessionIfAny();
  const [masque, setMasque] = useState<string | null>(null);
  const notice = session?.status === "connected" ? session.notice : null;
  if (notice === null || notice === masque) return null;
  return <BandeauAvis onDismiss={() => setMasque(notice)}>{notice}</BandeauAvis>;
}
