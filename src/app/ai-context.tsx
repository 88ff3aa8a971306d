// What the assistant sees of the screen: the entities the screens of the current module publish.
// Changing module empties them: the assistant does not speak of a mail from the calendar.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { AiContext, AiContextEntity, ModuleId } from "@norvel/types";
import { useNavigation } from "./navigation";

interface AiContextValue {
  readonly context: AiContext;
  publish(entities: readonly AiContextEntity[]): void;
}

const NONE: readonly AiContextEntity[] = [];

const AiContextContext = createContext<AiContextValue | null>(null);

export function AiContextProvider({ children }: { children?: ReactNode }) {
  const module = useNavigation((s) => s.current.module);
  const [published, setPublished] = useState<{ module: ModuleId; entities: readonly AiContextEntity[] }>({ module, entities: [] });
  const publish = useCallback((entities: readonly AiContextEntity[]) => setPublished({ module: useNavigation.getState().current.module, entities }), []);
  // Adjusted while rendering: entities of the module left never come back with a later visit.
  if (published.module !== module) setPublished({ module, entities: [] });
  const entities = published.module === module ? published.entities : NONE;
  const value = useMemo<AiContextValue>(() => ({ context: { module, entities }, publish }), [module, entities, publish]);
  return <AiContextContext.Provider value={value}>{children}</AiContextContext.Provider>;
}

function useAiContextValue(): AiContextValue {
  const value = useContext(AiContextContext);
  if (!value) throw new Error("useAiContext() a été appelé hors de <AiContextProvider>.");
  return value;
}

export function useAiContext(): AiContext {
  return useAiContextValue().context;
}

/** Publishes what this screen shows; an equal list is not published again; empty on unmount. */
export function usePublishAiContext(entities: readonly AiContextEntity[]): void {
  const { publish } = useAiContextValue();
  const last = useRef<string | null>(null);
  const text = JSON.stringify(entities);
  useEffect(() => {
    if (text === last.current) return;
    last.current = text;
    publish(JSON.parse(text) as AiContextEntity[]);
  }, [text, publish]);
  useEffect(
    () => () => {
      last.current = null;
      publish([]);
    },
    [publish],
  );
}
