export { KeyValueList, isEmptyValue, type KeyValueItem, type KeyValueListProps } from "./key-value-list";
