// The instants that screens file things by ("now", the end of today). The program stays open for
// days in the tray: the day is read again at each local midnight, and when the window comes back.
import { useEffect, useState } from "react";

export interface ReferenceTimes {
  readonly now: Date;
  /** 00:00 local today. */
  readonly startOfToday: Date;
  /** 23:59:59.999 local today. */
  readonly endOfToday: Date;
  /** The end of today plus seven days. */
  readonly endOfWeek: Date;
}

export function referenceTimes(now: Date): ReferenceTimes {
  const end = (days: number) => new Date(now.getFullYear(), now.getMonth(), now.getDate() + days, 23, 59, 59, 999);
  return { now, startOfToday: new Date(now.getFullYear(), now.getMonth(), now.getDate()), endOfToday: end(0), endOfWeek: end(7) };
}

function untilNextMidnight(now: Date): number {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1).getTime() - now.getTime();
}

export function useReferenceTimes(): ReferenceTimes {
  const [times, setTimes] = useState(() => referenceTimes(new Date()));
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const refresh = () => {
      clearTimeout(timer);
      const now = new Date();
      setTimes(referenceTimes(now));
      timer = setTimeout(refresh, untilNextMidnight(now));
    };
    // A sleeping machine or a hidden window can hold the timer back past midnight.
    const onVisible = () => {
      if (document.visibilityState === "visible") refresh();
    };
    timer = setTimeout(refresh, untilNextMidnight(new Date()));
    window.addEventListener("focus", refresh);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("focus", refresh);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, []);
  return times;
}
