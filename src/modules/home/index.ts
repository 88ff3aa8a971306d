export { HomeModule } from "./HomeModule";
export { resumeJournee, salutation } from "./greeting";
