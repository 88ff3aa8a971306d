// The shell's page-side core: command invocation and the "inside the shell" test. Events and
// the current window are their own modules ("@norvel/shell/event", "@norvel/shell/window"), as
// is each facility's, so the page loads only what it uses.
export {
  CHANNEL_REQUEST_EVENT,
  DRAG_REGION_ATTRIBUTE,
  OUTSIDE_SHELL_TEXT,
  PAGE_EVENT,
  SHELL_MARKER,
  invoke,
  isInsideShell,
  type InvokeArgs,
  type ShellChannel,
} from "./core";
