export { SplitView, type SplitPane, type SplitViewProps } from "./split-view";
export { SPLIT_STORAGE_PREFIX } from "./widths";
