// The mail service over the native mail commands, and the pure helpers it is made of.
export type * from "./native";
export { mailErrorFromNative } from "./errors";
export * from "./ids";
export { decodeModifiedUtf7, folderKindOf, toMailFolders } from "./folders";
export { buildSnippet, htmlToPlainText, isReplySubject, rootSubject } from "./text";
export { toMailMessage, toMailMessageWithBody } from "./messages";
export { groupIntoThreads, matchesQuery, toMailThread, type ThreadGroup } from "./threads";
export * from "./service";
