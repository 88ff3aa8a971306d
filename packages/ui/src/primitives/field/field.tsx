import { useId, type ComponentPropsWithRef, type ReactNode } from "react";
import { cn } from "../../utils/cn";

export interface FieldControlProps {
  id: string;
  "aria-describedby": string | undefined;
  "aria-invalid": boolean | undefined;
  "aria-required": boolean | undefined;
}

export interface FieldProps extends Omit<ComponentPropsWithRef<"div">, "children"> {
  label: ReactNode;
  description?: ReactNode;
  /** Replaces the description, marks the control invalid and is announced. */
  error?: ReactNode;
  required?: boolean;
  labelHidden?: boolean;
  /** A function receives what ties the control to its label and texts. */
  children: ReactNode | ((control: FieldControlProps) => ReactNode);
}

export function Field({ label, description, error, required = false, labelHidden = false, children, className, ...rest }: FieldProps) {
  const id = useId();
  const controlId = `${id}-control`;
  const helpId = `${id}-help`;
  const hasError = error !== undefined && error !== null && error !== false && error !== "";
  const help = hasError ? error : description;
  const bound = typeof children === "function";
  const control: FieldControlProps = {
    id: controlId,
    "aria-describedby": help ? helpId : undefined,
    "aria-invalid": hasError || undefined,
    "aria-required": required || undefined,
  };
  return (
    <div className={cn("flex flex-col gap-1.5", className)} {...rest}>
      <label
        htmlFor={bound ? controlId : undefined}
        className={cn("text-sm font-medium text-ink", labelHidden && "sr-only")}
      >
        {label}
        {required && (
          <span aria-hidden className="ml-0.5 text-danger-600">
            *
          </span>
        )}
      </label>
      {bound ? children(control) : children}
      {hasError ? (
        <p id={helpId} role="alert" className="text-xs text-danger-600">
          {error}
        </p>
      ) : (
        description && (
          <p id={helpId} className="text-xs text-ink-muted">
            {description}
          </p>
        )
      )}
    </div>
  );
}
