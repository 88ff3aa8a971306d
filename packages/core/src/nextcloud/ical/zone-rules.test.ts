// Zones described by a file's own VTIMEZONE block, in the forms programs write them, and the order in
// which a TZID is resolved: IANA name, Windows name, the file's block, else the reading zone.
import { describe, expect, it } from "vitest";
import { readEvents } from "./events";
import { parseICalendar } from "./lines";
import { civilInZone, instantFromCivil, parseICalTime, resolveTimeZone } from "./time";
import { describedZones } from "./zone-rules";

function zoneOf(...block: string[]): string {
  const zones = describedZones(parseICalendar(["BEGIN:VCALENDAR", "BEGIN:VTIMEZONE", "TZID:Z", ...block, "END:VTIMEZONE", "END:VCALENDAR"].join("\r\n")));
  const zone = zones.get("Z");
  if (!zone) throw new Error("no zone");
  return zone;
}

const observance = (kind: string, from: string, to: string, start: string, ...rest: string[]) => [
  `BEGIN:${kind}`,
  `TZOFFSETFROM:${from}`,
  `TZOFFSETTO:${to}`,
  `DTSTART:${start}`,
  ...rest,
  `END:${kind}`,
];

const civil = (ms: number, zone: string) => {
  const c = civilInZone(ms, zone);
  return `${c.year}-${String(c.month).padStart(2, "0")}-${String(c.day).padStart(2, "0")} ${String(c.hour).padStart(2, "0")}:${String(c.minute).padStart(2, "0")}`;
};

describe("zones described by VTIMEZONE", () => {
  it.each([
    {
      name: "yearly rules from 1601, as office suites write them",
      block: [
        ...observance("STANDARD", "+0200", "+0100", "16010101T030000", "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10"),
        ...observance("DAYLIGHT", "+0100", "+0200", "16010101T020000", "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3"),
      ],
      instants: [
        ["2026-03-29T00:59:59Z", "2026-03-29 01:59"],
        ["2026-03-29T01:00:00Z", "2026-03-29 03:00"],
        ["2026-10-25T00:59:59Z", "2026-10-25 02:59"],
        ["2026-10-25T01:00:00Z", "2026-10-25 02:00"],
        ["2026-01-01T00:00:00Z", "2026-01-01 01:00"],
      ],
    },
    {
      name: "the old second-Sunday form (BYMONTHDAY=8..14 with BYDAY=SU), a rule ended by UNTIL and its successor",
      block: [
        ...observance("DAYLIGHT", "-0500", "-0400", "19870405T020000", "RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU;UNTIL=20060402T070000Z"),
        ...observance("STANDARD", "-0400", "-0500", "19671029T020000", "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU;UNTIL=20061029T060000Z"),
        ...observance("DAYLIGHT", "-0500", "-0400", "20070311T020000", "RRULE:FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=8,9,10,11,12,13,14;BYDAY=SU"),
        ...observance("STANDARD", "-0400", "-0500", "20071104T020000", "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU"),
      ],
      instants: [
        ["2005-04-03T07:00:00Z", "2005-04-03 03:00"],
        ["2005-03-20T12:00:00Z", "2005-03-20 07:00"],
        ["2026-03-08T06:59:00Z", "2026-03-08 01:59"],
        ["2026-03-08T07:00:00Z", "2026-03-08 03:00"],
        ["2026-10-30T12:00:00Z", "2026-10-30 08:00"],
        ["2026-11-01T06:00:00Z", "2026-11-01 01:00"],
      ],
    },
    {
      name: "onsets given as RDATE only",
      block: [
        ...observance("STANDARD", "+0300", "+0300", "19700101T000000"),
        ...observance("DAYLIGHT", "+0300", "+0400", "20260401T000000", "RDATE:20260401T000000,20270401T000000"),
        ...observance("STANDARD", "+0400", "+0300", "20261001T000000", "RDATE:20261001T000000"),
      ],
      instants: [
        ["2026-03-31T20:59:00Z", "2026-03-31 23:59"],
        ["2026-03-31T21:00:00Z", "2026-04-01 01:00"],
        ["2026-12-01T00:00:00Z", "2026-12-01 03:00"],
        ["2027-04-02T00:00:00Z", "2027-04-02 04:00"],
      ],
    },
    {
      name: "a zone without daylight saving, and an instant before its first onset",
      block: observance("STANDARD", "+0530", "+0530", "19450101T000000"),
      instants: [
        ["2026-07-01T00:00:00Z", "2026-07-01 05:30"],
        ["1900-01-01T00:00:00Z", "1900-01-01 05:30"],
      ],
    },
  ])("$name", ({ block, instants }) => {
    const zone = zoneOf(...block);
    for (const [instant, expected] of instants) expect([instant, civil(Date.parse(instant!), zone)]).toEqual([instant, expected]);
  });

  it("finds the instant of a civil time on both sides of a change, as for a zone the platform knows", () => {
    const zone = zoneOf(
      ...observance("STANDARD", "+0200", "+0100", "16010101T030000", "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10"),
      ...observance("DAYLIGHT", "+0100", "+0200", "16010101T020000", "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3"),
    );
    for (const [year, month, day, hour] of [
      [2026, 3, 28, 9],
      [2026, 3, 30, 9],
      [2026, 3, 29, 2],
      [2026, 10, 25, 2],
      [2026, 10, 26, 9],
    ] as const) {
      const parts = { year, month, day, hour, minute: 30 };
      expect(instantFromCivil(parts, zone)).toBe(instantFromCivil(parts, "Europe/Paris"));
    }
  });

  it("resolves a TZID as an IANA name, else a Windows name, else the file's block, else not at all", () => {
    const zones = new Map([["W. EUROPE STANDARD TIME", "described"], ["MA ZONE", "described-too"]]);
    expect(resolveTimeZone("Europe/Paris", zones)).toBe("Europe/Paris");
    expect(resolveTimeZone(" w. europe standard time ", zones)).toBe("Europe/Berlin");
    expect(resolveTimeZone("Eastern Standard Time")).toBe("America/New_York");
    expect(resolveTimeZone("Ma zone", zones)).toBe("described-too");
    expect(resolveTimeZone("Nulle part", zones)).toBeUndefined();
    // A file's TZID is never taken for one of our keys.
    expect(resolveTimeZone('VTIMEZONE:{"tzid":"x","observances":[]}')).toBeUndefined();
    expect(parseICalTime("20260715T090000", { TZID: "Nulle part" }, { defaultTimeZone: "Europe/Paris", zones })?.iso).toBe("2026-07-15T07:00:00.000Z");
  });

  it("reads an event in its file's described zone, not in the reading zone", () => {
    const text = [
      "BEGIN:VCALENDAR",
      "BEGIN:VTIMEZONE",
      "TZID:Heure de Tokyo",
      ...observance("STANDARD", "+0900", "+0900", "19700101T000000"),
      "END:VTIMEZONE",
      "BEGIN:VEVENT",
      "UID:t",
      "DTSTART;TZID=heure de tokyo:20260903T090000",
      "END:VEVENT",
      "END:VCALENDAR",
    ].join("\r\n");
    const [event] = readEvents(text, { defaultTimeZone: "America/New_York" });
    expect([event?.start.iso, event?.start.tzid]).toEqual(["2026-09-03T00:00:00.000Z", "heure de tokyo"]);
  });
});
