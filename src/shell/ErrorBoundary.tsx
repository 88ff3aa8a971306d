// Contains a module that throws while rendering (or whose code fails to load): the rest of the
// frame keeps working, and retrying remounts the module afresh.
import { Component, Fragment, type ErrorInfo, type ReactNode } from "react";
import { ErrorState } from "@norvel/ui";

export interface ErrorBoundaryProps {
  readonly label: string;
  readonly children?: ReactNode;
  /** Called on retry, before the module is mounted again. */
  readonly onRetry?: () => void;
}

interface State {
  readonly error: Error | null;
  readonly attempt: number;
}

function asError(value: unknown): Error {
  return value instanceof Error ? value : new Error(String(value));
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, State> {
  override state: State = { error: null, attempt: 0 };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: asError(error) };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(`NorvelSuite — échec du module « ${this.props.label} »`, error, info.componentStack);
  }

  private retry = () => {
    this.props.onRetry?.();
    this.setState((s) => ({ error: null, attempt: s.attempt + 1 }));
  };

  override render() {
    const { error, attempt } = this.state;
    return (
      // The full remaining height, so that the module's scrolling containers stay bounded.
      <div className="flex h-full min-h-0 flex-col">
        {error ? (
          <ErrorState
            title={`${this.props.label} n’a pas pu s’afficher`}
            message="Une erreur inattendue est survenue dans ce module. Le reste de NorvelSuite continue de fonctionner."
            detail={`${error.name} : ${error.message}`}
            onRetry={this.retry}
          />
        ) : (
          <Fragment key={attempt}>{this.props.children}</Fragment>
        )}
      </div>
    );
  }
}
