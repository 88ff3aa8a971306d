export { SettingsModule } from "./SettingsModule";
