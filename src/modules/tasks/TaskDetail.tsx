// The selected task: its title and notes written as they are typed, where it came from, and its
// deletion.
import { useEffect, useState } from "react";
import type { Task } from "@norvel/types";
import { Button, cn, Icon, IconButton, Input, Textarea } from "@norvel/ui";
import { useGardeSaisie } from "../../app/garde-saisie";
import { useNavigate } from "../../app/navigation";
import { messageOf } from "../../app/queries";
import type { Patch, UpdateState } from "./serial-update";
import { ORIGIN_LABELS, T } from "./texts";

interface TaskDetailProps {
  task: Task;
  state: UpdateState;
  /** Whether writes of this task are still going out. */
  busy: () => boolean;
  onChange: (patch: Patch) => void;
  /** Forgets the local text and what waits to be written. */
  onTakeStored: () => void;
  onRemove: () => void;
  removing: boolean;
  className?: string;
  /** Given when the detail lies over the list: its close button. */
  onClose?: () => void;
}

export function TaskDetail({ task, state, busy, onChange, onTakeStored, onRemove, removing, className, onClose }: TaskDetailProps) {
  const navigate = useNavigate();
  const [title, setTitle] = useState(task.title);
  const [notes, setNotes] = useState(task.notes ?? "");
  // Once the user types, the stored text no longer replaces the field's: it would move the caret
  // and cut a trailing blank the server trims.
  const [touched, setTouched] = useState(false);

  useEffect(() => {
    if (touched || busy()) return;
    setTitle(task.title);
    setNotes(task.notes ?? "");
  }, [task.title, task.notes, touched, busy]);

  // A write refused: the text typed is on screen only, and leaving would lose it.
  const garde = useGardeSaisie(touched && state.kind === "failed", () => undefined, { titre: T.dropEditTitle, message: T.dropEdit });

  const origin = task.origin && task.origin.kind !== "manual" ? { ...task.origin, kind: task.origin.kind } : null;

  return (
    <aside
      aria-label={T.detail}
      className={cn("flex h-full w-[340px] shrink-0 flex-col gap-3 overflow-y-auto border-l border-line bg-surface p-4", className)}
    >
      {onClose && <IconButton label={T.closeDetail} icon={<Icon name="x" size={16} />} size="sm" className="self-end" onClick={onClose} />}
      <Input
        aria-label={T.titleField}
        value={title}
        onChange={(e) => {
          setTouched(true);
          setTitle(e.target.value);
          if (e.target.value.trim() !== "") onChange({ title: e.target.value });
        }}
        className="text-md font-semibold"
      />
      {title.trim() === "" && <p className="text-xs text-warning-600">{T.blankTitle}</p>}
      <Textarea
        aria-label={T.notes}
        placeholder={T.notesPlaceholder}
        rows={4}
        value={notes}
        onChange={(e) => {
          setTouched(true);
          setNotes(e.target.value);
          onChange({ notes: e.target.value });
        }}
      />
      <div aria-live="polite" className="min-h-5 text-xs text-ink-muted">
        {state.kind === "saving" && T.saving}
      </div>
      {state.kind === "failed" && (
        <div role="alert" className="flex flex-col gap-2 rounded-md border border-danger-500/30 bg-danger-500/10 p-3 text-sm">
          <p>
            <span className="font-semibold">{T.saveFailed}</span> — {messageOf(state.error)}
          </p>
          {state.conflict && (
            <Button
              size="sm"
              variant="secondary"
              className="self-start"
              onClick={() => {
                setTouched(false);
                onTakeStored();
              }}
            >
              {T.takeStored}
            </Button>
          )}
        </div>
      )}
      {origin && (
        <div className="flex flex-col gap-1 rounded-md border border-line bg-surface-sunken p-3 text-sm">
          <span className="text-ink-muted">{ORIGIN_LABELS[origin.kind]}</span>
          {origin.refId && (
            <button
              type="button"
              className="self-start text-accent underline-offset-2 hover:underline"
              onClick={() => navigate({ module: origin.kind === "email" ? "mail" : "calendar", entityId: origin.refId })}
            >
              {origin.label || T.seeOrigin}
            </button>
          )}
        </div>
      )}
      <Button
        variant="ghost"
        className="mt-auto self-start text-danger-600"
        iconLeft={<Icon name="trash" size={15} />}
        loading={removing}
        onClick={onRemove}
      >
        {T.remove}
      </Button>
      {garde.question}
    </aside>
  );
}
