// Loads the module of the current place and renders it in the content landmark. Each module's
// code is loaded the first time it is shown and kept for later visits.
import { lazy, Suspense, useEffect, useState, type ComponentType, type LazyExoticComponent } from "react";
import type { ModuleId } from "@norvel/types";
import { ComingSoon, focusLost, focusScreenStart, LoadingState } from "@norvel/ui";
import { useNavigation } from "../app/navigation";
import { ErrorBoundary } from "./ErrorBoundary";
import { MODULE_LABELS, useModuleTable, type ModuleLoader } from "./modules";

const loaded = new WeakMap<ModuleLoader, LazyExoticComponent<ComponentType>>();

function lazyModule(load: ModuleLoader): LazyExoticComponent<ComponentType> {
  let component = loaded.get(load);
  if (!component) {
    component = lazy(() =>
      load().then(
        (Module) => ({ default: Module }),
        (error: unknown) => {
          // Forgotten, so that a retry loads it again rather than rethrowing the old failure.
          loaded.delete(load);
          throw error;
        },
      ),
    );
    loaded.set(load, component);
  }
  return component;
}

function NotOffered({ module }: { module: ModuleId }) {
  return (
    <ComingSoon
      module={MODULE_LABELS[module]}
      explanation="Cet écran ne fait pas encore partie de cette version de NorvelSuite."
    />
  );
}

// How long a screen still being loaded may take to draw its heading before the focus stops waiting for it.
const SCREEN_START_WAIT_MS = 15_000;

/**
 * After a move to another module (the sign-in included), its name is announced and the focus goes
 * to the new screen's heading, else its first control, once it is drawn; unless the user or the
 * screen itself (a dialog it opens, a field it focuses) has put the focus elsewhere meanwhile.
 */
function useScreenArrival(module: ModuleId, label: string): string {
  const [announced, setAnnounced] = useState("");
  useEffect(() => {
    setAnnounced(label);
    const start = document.activeElement;
    const free = () => focusLost() || (document.activeElement === start && !start?.closest("[aria-modal='true']"));
    let done = false;
    // The heading while the screen is being drawn (a toolbar may come before it); its first control
    // only once the wait is over.
    const attempt = (headingOnly: boolean) => {
      if (done) return;
      if (!free() || focusScreenStart(headingOnly) || !headingOnly) stop();
    };
    const main = document.querySelector("main");
    const watcher = new MutationObserver(() => attempt(true));
    const timer = setTimeout(() => attempt(false), SCREEN_START_WAIT_MS);
    function stop() {
      done = true;
      watcher.disconnect();
      clearTimeout(timer);
    }
    if (main) watcher.observe(main, { childList: true, subtree: true });
    attempt(true);
    return stop;
  }, [module, label]);
  return announced;
}

export function ContentArea() {
  const module = useNavigation((s) => s.current.module);
  const table = useModuleTable();
  const [, setRetries] = useState(0);
  const load = table[module];
  const label = MODULE_LABELS[module];
  const Module = load ? lazyModule(load) : null;
  const announced = useScreenArrival(module, label);
  return (
    <main className="flex min-h-0 min-w-0 flex-1 flex-col overflow-hidden bg-canvas">
      <p aria-live="polite" className="sr-only">
        {announced}
      </p>
      {/* Keyed by the module: another module mounts a fresh boundary; places of one module keep it mounted. */}
      <ErrorBoundary key={module} label={label} onRetry={() => setRetries((n) => n + 1)}>
        {Module ? (
          <Suspense fallback={<LoadingState variant="page" label={`Ouverture de ${label}…`} />}>
            <Module />
          </Suspense>
        ) : (
          <NotOffered module={module} />
        )}
      </ErrorBoundary>
    </main>
  );
}
