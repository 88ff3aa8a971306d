export { ContactsModule } from "./ContactsModule";
export { NouveauContact, type NouveauContactProps } from "./NouveauContact";
