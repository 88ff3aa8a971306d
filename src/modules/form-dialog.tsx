// The form dialogs of the calendar and contacts screens: not closed by a click beside them, a
// subtle "Annuler" and the primary action, the form's error announced under its fields. What was
// typed is never thrown away without a question: by "Annuler", Escape, nor any move that would
// take the dialog away with its screen.
import { useId, useState, type FormEvent, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import { Button, Dialog, type DialogSize } from "@norvel/ui";
import { useGardeSaisie, type QuestionAbandon } from "../app/garde-saisie";

export interface FormDialogProps {
  title: string;
  /** The form's values: once they differ from those it opened with, closing asks first. */
  values: unknown;
  /** The question asked then; by default one naming the dialog. */
  abandon?: QuestionAbandon;
  onClose: () => void;
  onSubmit: () => void;
  submitLabel: string;
  pending: boolean;
  disabled?: boolean;
  error: string | null;
  initialFocusRef: RefObject<HTMLElement | null>;
  size?: DialogSize;
  /** Enter in any text field submits; otherwise only the fields that call `submitOnEnter`. */
  enterSubmits?: boolean;
  /** Shown in place of the form. */
  replacement?: ReactNode;
  children: ReactNode;
}

/** The question that keeps a form's typing, naming the dialog. */
export function questionDe(title: string): QuestionAbandon {
  return { titre: "Abandonner la saisie ?", message: `Ce que vous avez saisi dans « ${title} » sera perdu.` };
}

export function FormDialog({
  title,
  values,
  abandon,
  onClose,
  onSubmit,
  submitLabel,
  pending,
  disabled = false,
  error,
  initialFocusRef,
  size = "sm",
  enterSubmits = false,
  replacement,
  children,
}: FormDialogProps) {
  const formId = useId();
  const [initial] = useState(() => JSON.stringify(values));
  const garde = useGardeSaisie(JSON.stringify(values) !== initial, onClose, abandon ?? questionDe(title));
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!pending && !disabled) onSubmit();
  };
  // The submit button sits in the dialog's footer, outside the form: Enter is handled here.
  const onKeyDown = (event: KeyboardEvent<HTMLFormElement>) => {
    const target = event.target;
    if (event.key !== "Enter" || !(target instanceof HTMLInputElement) || target.type === "checkbox") return;
    event.preventDefault();
    if (enterSubmits && !pending && !disabled) onSubmit();
  };
  return (
    <>
      <Dialog
        open
        onClose={garde.fermer}
        title={title}
        size={size}
        closeOnOverlayClick={false}
        initialFocusRef={initialFocusRef}
        actions={[
          <Button key="cancel" variant="subtle" onClick={garde.fermer}>
            Annuler
          </Button>,
          <Button key="submit" variant="primary" type="submit" form={formId} loading={pending} disabled={disabled}>
            {submitLabel}
          </Button>,
        ]}
      >
        {replacement ?? (
          <form id={formId} className="flex flex-col gap-3" onSubmit={submit} onKeyDown={onKeyDown} noValidate>
            {children}
            {error !== null && (
              <p role="alert" className="text-sm text-danger-600">
                {error}
              </p>
            )}
          </form>
        )}
      </Dialog>
      {garde.question}
    </>
  );
}

/** For a field whose Enter submits when the dialog's others do not. */
export function submitOnEnter(submit: () => void) {
  return (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      submit();
    }
  };
}
