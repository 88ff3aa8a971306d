// The contacts service over CardDAV and vCard.
export * from "./service";
