import { createContext, useCallback, useContext, useRef, useState, type ReactNode } from "react";
import { Button } from "../button";
import { Dialog, type DialogButtonOrder } from "./dialog";

export interface ConfirmOptions {
  title: ReactNode;
  message?: ReactNode;
  confirmLabel?: string;
  cancelLabel?: string;
  destructive?: boolean;
  buttonOrder?: DialogButtonOrder;
}

export interface ConfirmDialogProps extends ConfirmOptions {
  open: boolean;
  onResolve: (confirmed: boolean) => void;
}

export function ConfirmDialog({
  open,
  onResolve,
  title,
  message,
  confirmLabel = "Confirmer",
  cancelLabel = "Annuler",
  destructive = false,
  buttonOrder,
}: ConfirmDialogProps) {
  const cancelRef = useRef<HTMLButtonElement>(null);
  const confirmRef = useRef<HTMLButtonElement>(null);
  // A reflex Enter must never delete: a destructive question starts on the cancel button.
  const initialFocusRef = destructive ? cancelRef : confirmRef;
  return (
    <Dialog
      open={open}
      onClose={() => onResolve(false)}
      title={title}
      description={message}
      size="sm"
      closeOnOverlayClick
      buttonOrder={buttonOrder}
      initialFocusRef={initialFocusRef}
      actions={[
        <Button key="cancel" ref={cancelRef} variant="secondary" onClick={() => onResolve(false)}>
          {cancelLabel}
        </Button>,
        <Button key="confirm" ref={confirmRef} variant={destructive ? "danger" : "primary"} onClick={() => onResolve(true)}>
          {confirmLabel}
        </Button>,
      ]}
    />
  );
}

type Confirm = (options: ConfirmOptions) => Promise<boolean>;

const ConfirmContext = createContext<Confirm | null>(null);

interface Pending {
  id: number;
  options: ConfirmOptions;
  resolve: (confirmed: boolean) => void;
}

export function ConfirmDialogProvider({
  children,
  buttonOrder = "confirm_last",
}: {
  children: ReactNode;
  buttonOrder?: DialogButtonOrder;
}) {
  const [pending, setPending] = useState<Pending | null>(null);
  const current = useRef<Pending | null>(null);
  const counter = useRef(0);

  const settle = useCallback((confirmed: boolean) => {
    const p = current.current;
    current.current = null;
    setPending(null);
    p?.resolve(confirmed);
  }, []);

  const confirm = useCallback<Confirm>(
    (options) =>
      new Promise<boolean>((resolve) => {
        // One question at a time: a new one refuses the one still open, never accepts it.
        current.current?.resolve(false);
        counter.current += 1;
        const next = { id: counter.current, options, resolve };
        current.current = next;
        setPending(next);
      }),
    [],
  );

  return (
    <ConfirmContext.Provider value={confirm}>
      {children}
      {pending && (
        <ConfirmDialog
          key={pending.id}
          {...pending.options}
          open
          onResolve={settle}
          buttonOrder={pending.options.buttonOrder ?? buttonOrder}
        />
      )}
    </ConfirmContext.Provider>
  );
}

export function useConfirm(): Confirm {
  const confirm = useContext(ConfirmContext);
  if (!confirm) throw new Error("useConfirm() exige un <ConfirmDialogProvider> au-dessus dans l’arbre.");
  return confirm;
}
