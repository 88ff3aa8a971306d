export { LoginScreen, type LoginScreenProps, type LoginSubmission } from "./LoginScreen";
export { SessionSplash } from "./SessionSplash";
export * from "./sign-in";
export * from "./basic-auth";
export * from "./messages";
