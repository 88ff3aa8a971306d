// The stack of open dialogs and popovers: only the top one answers Escape, so Escape in a
// menu opened from a dialog closes the menu alone.

const stack: string[] = [];

export function pushLayer(id: string): void {
  stack.push(id);
}

/** Removes the last occurrence: a layer closed out of order leaves the others in place. */
export function removeLayer(id: string): void {
  const i = stack.lastIndexOf(id);
  if (i >= 0) stack.splice(i, 1);
}

export function isTopLayer(id: string): boolean {
  return stack.length > 0 && stack[stack.length - 1] === id;
}

// A pointer-down that closed a popover must not also dismiss the dialog under it: the popover
// marks the event, and the dialog's overlay ignores marked events. Listeners of one event can
// see React state flushed between them, so the stack alone cannot decide this.
const consumed = new WeakSet<Event>();

export function consumeEvent(event: Event): void {
  consumed.add(event);
}

export function isConsumed(event: Event): boolean {
  return consumed.has(event);
}
