// The page's CardDAV layer over the user's address books.
export * from "./requests";
