// Share expiry dates with the machine in Europe/Paris, then in America/Martinique: the calendar date
// goes to the server as written and comes back as that same day. Node reads TZ again each time it
// is set, so each zone holds for its own block; the first one's is given back at the end.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { CloudNode } from "@norvel/types";
import { reach, startCloudPeer, type CloudPeer } from "../../../../../tests/servers/cloud/peer";
import type { CloudService } from "../../ports/cloud";
import { createNextcloudCloudService } from "./service";
import { versPartage } from "./shares";

type MachineZone = "Europe/Paris" | "America/Martinique";

const pad = (n: number) => String(n).padStart(2, "0");

describe.each<MachineZone>(["Europe/Paris", "America/Martinique"])("share expiry with the machine in %s", (zone) => {
  const year = new Date().getFullYear() + 1;
  // The Sunday of Paris's spring change: its local midnight is the day before in UTC.
  const spring = `${year}-03-${pad(31 - new Date(Date.UTC(year, 2, 31)).getUTCDay())}`;
  const autumn = `${year}-10-03`;
  const local = (day: string, hours: number, minutes: number) => {
    const [y, m, d] = day.split("-").map(Number) as [number, number, number];
    return new Date(y, m - 1, d, hours, minutes).toISOString();
  };
  const nextDay = (day: string) => new Date(Date.parse(`${day}T12:00:00Z`) + 86_400_000).toISOString().slice(0, 10);

  let peer: CloudPeer;
  let cloud: CloudService;
  let doc: CloudNode;
  const forms: string[] = [];

  let previous: string | undefined;
  beforeAll(async () => {
    previous = process.env.TZ;
    process.env.TZ = zone;
    peer = await startCloudPeer({ users: [{ id: "anne@x.fr", password: "mot-de-passe-anne", timeZone: zone }] });
    peer.server.seed("anne@x.fr", "/Année 2026/devis.pdf", { content: "%PDF" });
    cloud = createNextcloudCloudService(
      peer.client("anne@x.fr", {
        beforeRequest: (_url, init) => {
          if (init.method === "POST" && typeof init.body === "string") forms.push(init.body);
        },
      }),
    );
    doc = await reach(cloud, "/Année 2026/devis.pdf");
  }, 60_000);
  afterAll(async () => {
    await peer.close();
    if (previous === undefined) delete process.env.TZ;
    else process.env.TZ = previous;
  });

  describe("created, stored and read back", () => {
    it.each<[string, () => string, () => string]>([
      ["a bare date", () => autumn, () => autumn],
      ["a bare date on the spring change", () => spring, () => spring],
      ["local midnight as an instant", () => local(autumn, 0, 0), () => autumn],
      ["local midnight of the spring change as an instant", () => local(spring, 0, 0), () => spring],
      ["the share dialog's form: 23:59 local time as an instant", () => local(autumn, 23, 59), () => autumn],
      ["a date and time without zone", () => `${autumn}T12:00:00`, () => autumn],
      // 23:30 in Martinique is 05:30 the next morning in Paris: an instant falls on the day it is here.
      ["an instant written with another offset", () => `${autumn}T23:30:00-04:00`, () => (zone === "Europe/Paris" ? nextDay(autumn) : autumn)],
    ])("%s", async (_case, given, day) => {
      const mark = forms.length;
      const share = await cloud.createShare({ nodeId: doc.id, kind: "link", permission: "view", expiresAt: given() });
      if (!share.ok) throw new Error(share.error.message);
      expect(new URLSearchParams(forms[mark]).get("expireDate")).toBe(day());
      expect(peer.server.shares("anne@x.fr").find((s) => String(s.id) === share.value.id)?.expiration).toBe(`${day()} 00:00:00`);
      expect(share.value.expiresAt).toBe(`${day()}T00:00:00`);
      const listed = await cloud.listShares(doc.id);
      if (!listed.ok) throw new Error(listed.error.message);
      const back = listed.value.find((s) => s.id === share.value.id)!;
      // Read back the way a screen reads it, in the machine's zone: the same calendar day.
      const shown = new Date(back.expiresAt!);
      expect(`${shown.getFullYear()}-${pad(shown.getMonth() + 1)}-${pad(shown.getDate())}`).toBe(day());
      // Sent again as it was read, it names the same day: no instant in between shifts it.
      const again = await cloud.createShare({ nodeId: doc.id, kind: "link", permission: "view", expiresAt: back.expiresAt! });
      expect(again.ok && again.value.expiresAt).toBe(`${day()}T00:00:00`);
    });

    it("reads an expiry the server wrote as that day", () => {
      const share = versPartage({ id: 1, share_type: 3, expiration: `${spring} 00:00:00` }, "42");
      const shown = new Date(share!.expiresAt!);
      expect([shown.getFullYear(), shown.getMonth() + 1, shown.getDate()].map(pad).join("-")).toBe(spring);
    });
  });
});
