// Loads the module of the current place and renders it in the content landmark. Each module's
// code is loaded the first time it is shown and kept for later visits.
import { lazy, Suspense, useState, type ComponentType, type LazyExoticComponent } from "react";
import type { ModuleId } from "@norvel/types";
import { ComingSoon, LoadingState } from "@norvel/ui";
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

export function ContentArea() {
  const module = useNavigation((s) => s.current.module);
  const table = useModuleTable();
  const [, setRetries] = useState(0);
  const load = table[module];
  const label = MODULE_LABELS[module];
  const Module = load ? lazyModule(load) : null;
  return (
    <main className="flex min-h-0 min-w-0 flex-1 flex-col overflow-hidden bg-canvas">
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
