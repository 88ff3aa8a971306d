// Time zones described by a file's own VTIMEZONE block (STANDARD and DAYLIGHT with their offsets,
// onsets, yearly rules and RDATEs), for the names that neither the platform nor the Windows table
// knows. A described zone travels as a self-contained key, so a cache miss never loses it.
import { dayNumber, dayOf, utcMs, type CivilDay } from "./civil";
import { collectComponents, getProperties, getProperty, type VComponent } from "./lines";
import { LAST_YEAR, periodOf, readRecurrenceRule, type DayRule } from "./rrule";

type LocalParts = readonly [number, number, number, number, number, number];

interface Observance {
  /** Offsets in seconds: before and after the onset. */
  readonly from: number;
  readonly to: number;
  /** Local DTSTART, in the offset `from`. */
  readonly start: LocalParts;
  /** A yearly rule, or null for the DTSTART onset alone. */
  readonly rule: (DayRule & { readonly untilMs: number | null; readonly count: number | null }) | null;
  /** Further local onsets. */
  readonly rdates: readonly LocalParts[];
}

interface ZoneDefinition {
  readonly tzid: string;
  readonly observances: readonly Observance[];
}

interface Transition {
  readonly at: number;
  readonly to: number;
}

interface CompiledZone {
  readonly definition: ZoneDefinition;
  /** The earliest onset and the offset before it. */
  readonly earliest: Transition & { readonly from: number };
  readonly years: Map<number, readonly Transition[]>;
}

const PREFIX = "VTIMEZONE:";
const MAX_OBSERVANCES = 32;
const MAX_RDATES = 64;
const MAX_OFFSET_SECONDS = 24 * 3600;
const MAX_CACHED_ZONES = 64;
const MAX_CACHED_YEARS = 64;
/** How far back a rule's last onset is looked for before the rule-free onsets decide. */
const LOOKBACK_YEARS = 60;
const compiled = new Map<string, CompiledZone | null>();

function readOffset(text: string | undefined): number | undefined {
  const match = /^([+-])(\d{2})(\d{2})(\d{2})?$/.exec(text?.trim() ?? "");
  if (!match) return undefined;
  const seconds = Number(match[2]) * 3600 + Number(match[3]) * 60 + Number(match[4] ?? 0);
  if (seconds > MAX_OFFSET_SECONDS) return undefined;
  return match[1] === "-" ? -seconds : seconds;
}

function readLocal(text: string): LocalParts | undefined {
  const match = /^(\d{4})(\d{2})(\d{2})(?:[Tt](\d{2})(\d{2})(\d{2})[zZ]?)?$/.exec(text.trim());
  if (!match) return undefined;
  const parts = match.slice(1, 7).map((p) => Number(p ?? 0)) as unknown as LocalParts;
  const [, month, day, hour, minute, second] = parts;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return undefined;
  return parts;
}

function localMs(parts: LocalParts): number {
  return utcMs(...parts);
}

function readObservance(component: VComponent): Observance | undefined {
  const from = readOffset(getProperty(component, "TZOFFSETFROM")?.value);
  const to = readOffset(getProperty(component, "TZOFFSETTO")?.value);
  const dtstart = getProperty(component, "DTSTART");
  const start = dtstart ? readLocal(dtstart.raw) : undefined;
  if (from === undefined || to === undefined || !start) return undefined;
  const rrule = getProperty(component, "RRULE");
  const parts = rrule ? readRecurrenceRule(rrule.raw) : null;
  let rule: Observance["rule"] = null;
  // Zone rules are yearly; anything else describes no repeating change we could trust.
  if (parts && parts.freq === "YEARLY") {
    const until = parts.until;
    const untilMs =
      until === null
        ? null
        : until.kind === "utc"
          ? until.ms
          : until.kind === "local"
            ? localMs(until.parts) - from * 1000
            : utcMs(until.day.year, until.day.month, until.day.day + 1) - from * 1000 - 1;
    const { freq, interval, byDay, byMonthDay, byMonth, bySetPos } = parts;
    rule = { freq, interval, byDay, byMonthDay, byMonth, bySetPos, untilMs, count: parts.count };
  }
  const rdates: LocalParts[] = [];
  for (const rdate of getProperties(component, "RDATE")) {
    for (const piece of rdate.raw.split(",")) {
      const local = readLocal(piece);
      if (local && rdates.length < MAX_RDATES) rdates.push(local);
    }
  }
  return { from, to, start, rule, rdates };
}

/** A zone key for a VTIMEZONE component, or undefined when it describes no usable observance. */
export function compileTimeZone(component: VComponent): string | undefined {
  const tzid = getProperty(component, "TZID")?.value.trim();
  if (!tzid) return undefined;
  const observances: Observance[] = [];
  for (const child of component.components) {
    if (child.name !== "STANDARD" && child.name !== "DAYLIGHT") continue;
    const observance = readObservance(child);
    if (observance && observances.length < MAX_OBSERVANCES) observances.push(observance);
  }
  if (observances.length === 0) return undefined;
  return `${PREFIX}${JSON.stringify({ tzid, observances } satisfies ZoneDefinition)}`;
}

/** The zones that a text's VTIMEZONE blocks describe, by their TZID trimmed and upper-cased. */
export function describedZones(roots: readonly VComponent[]): ReadonlyMap<string, string> {
  const zones = new Map<string, string>();
  for (const component of collectComponents(roots, "VTIMEZONE")) {
    const key = compileTimeZone(component);
    const tzid = getProperty(component, "TZID")?.value.trim().toUpperCase();
    if (key && tzid && !zones.has(tzid)) zones.set(tzid, key);
  }
  return zones;
}

export function isDescribedZone(zone: string): boolean {
  return zone.startsWith(PREFIX);
}

function isParts(value: unknown): value is LocalParts {
  return Array.isArray(value) && value.length === 6 && value.every((n) => Number.isInteger(n));
}

/** Our own keys only, but checked all the same: a key is text and may have travelled. */
function definitionOf(zone: string): ZoneDefinition | undefined {
  try {
    const value = JSON.parse(zone.slice(PREFIX.length)) as Partial<ZoneDefinition>;
    if (typeof value.tzid !== "string" || !Array.isArray(value.observances) || value.observances.length === 0) return undefined;
    const valid = value.observances.every(
      (o) =>
        Number.isFinite(o.from) &&
        Number.isFinite(o.to) &&
        isParts(o.start) &&
        Array.isArray(o.rdates) &&
        o.rdates.every(isParts) &&
        (o.rule === null || (typeof o.rule === "object" && Array.isArray(o.rule.byMonth) && Array.isArray(o.rule.byDay))),
    );
    return valid ? (value as ZoneDefinition) : undefined;
  } catch {
    return undefined;
  }
}

function compile(zone: string): CompiledZone | null {
  const cached = compiled.get(zone);
  if (cached !== undefined) return cached;
  const definition = definitionOf(zone);
  let result: CompiledZone | null = null;
  if (definition) {
    let earliest = { at: Infinity, to: 0, from: 0 };
    for (const o of definition.observances) {
      const at = localMs(o.start) - o.from * 1000;
      if (at < earliest.at) earliest = { at, to: o.to, from: o.from };
    }
    result = { definition, earliest, years: new Map() };
  }
  if (compiled.size >= MAX_CACHED_ZONES) compiled.clear();
  compiled.set(zone, result);
  return result;
}

function onsetsOfYear(o: Observance, year: number): number[] {
  const onsets: number[] = [];
  const startAt = localMs(o.start) - o.from * 1000;
  const [startYear, startMonth, startDayOfMonth, hour, minute, second] = o.start;
  if (startYear === year) onsets.push(startAt);
  for (const rdate of o.rdates) if (rdate[0] === year) onsets.push(localMs(rdate) - o.from * 1000);
  const rule = o.rule;
  if (!rule || year < startYear) return onsets;
  const offset = year - startYear;
  if (offset % rule.interval !== 0) return onsets;
  const period = offset / rule.interval;
  if (rule.count !== null && period >= rule.count) return onsets;
  const start: CivilDay = { year: startYear, month: startMonth, day: startDayOfMonth };
  for (const number of periodOf(rule, start, period)?.days ?? []) {
    const day = dayOf(number);
    const at = utcMs(day.year, day.month, day.day, hour, minute, second) - o.from * 1000;
    if (at >= startAt && (rule.untilMs === null || at <= rule.untilMs) && number >= dayNumber(start)) onsets.push(at);
  }
  return onsets;
}

function transitionsOf(zone: CompiledZone, year: number): readonly Transition[] {
  const cached = zone.years.get(year);
  if (cached) return cached;
  const transitions = zone.definition.observances
    .flatMap((o) => onsetsOfYear(o, year).map((at) => ({ at, to: o.to })))
    .sort((a, b) => a.at - b.at);
  if (zone.years.size >= MAX_CACHED_YEARS) zone.years.clear();
  zone.years.set(year, transitions);
  return transitions;
}

/** Offset in milliseconds of a described zone at an instant; 0 for a key that does not read. */
export function describedOffsetAt(zone: string, ms: number): number {
  const rules = compile(zone);
  if (!rules || !Number.isFinite(ms)) return 0;
  if (ms < rules.earliest.at) return rules.earliest.from * 1000;
  const year = new Date(ms).getUTCFullYear();
  // An onset's local year may be the next UTC year's (a change at 00:30 local on 1 January).
  for (let y = Math.min(year + 1, LAST_YEAR); y >= year - LOOKBACK_YEARS; y -= 1) {
    const transitions = transitionsOf(rules, y);
    for (let i = transitions.length - 1; i >= 0; i -= 1) {
      if (transitions[i]!.at <= ms) return transitions[i]!.to * 1000;
    }
  }
  // Rules that ended long ago: the latest rule-free onset before the instant decides.
  let latest = rules.earliest as Transition;
  for (const o of rules.definition.observances) {
    for (const local of [o.start, ...o.rdates]) {
      const at = localMs(local) - o.from * 1000;
      if (at <= ms && at >= latest.at) latest = { at, to: o.to };
    }
  }
  return latest.to * 1000;
}

/** The TZID that a described zone was defined under. */
export function describedZoneName(zone: string): string | undefined {
  return compile(zone)?.definition.tzid;
}
