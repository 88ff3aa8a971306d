// @vitest-environment jsdom
// The calendar and tasks screens with the machine in Europe/Paris; TZ is set before anything reads the
// clock, and given back afterwards to the files that share this worker.
import { afterAll, vi } from "vitest";

const previous = vi.hoisted(() => {
  const before = process.env.TZ;
  process.env.TZ = "Europe/Paris";
  return before;
});

import { calendarZoneSuite } from "./calendar/zone-suite";
import { tasksZoneSuite } from "./tasks/zone-suite";

afterAll(() => {
  if (previous === undefined) delete process.env.TZ;
  else process.env.TZ = previous;
});

calendarZoneSuite("Europe/Paris");
tasksZoneSuite("Europe/Paris");
