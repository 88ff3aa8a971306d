export { SegmentedControl, type SegmentOption, type SegmentedControlProps } from "./segmented-control";
