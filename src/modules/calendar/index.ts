export { CalendarModule } from "./CalendarModule";
export { NouvelEvenement, type NouvelEvenementProps } from "./NouvelEvenement";
