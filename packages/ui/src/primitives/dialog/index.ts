export { Dialog, type DialogButtonOrder, type DialogProps, type DialogSize } from "./dialog";
export {
  ConfirmDialog,
  ConfirmDialogProvider,
  useConfirm,
  type ConfirmDialogProps,
  type ConfirmOptions,
} from "./confirm-dialog";
