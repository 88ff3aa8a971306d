import { useEffect, useRef, type RefObject } from "react";

/** True while mounted: lets a late promise know its answer has nowhere to go. */
export function useMountedRef(): RefObject<boolean> {
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}
