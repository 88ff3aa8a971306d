export { Avatar, avatarTone, initialsFromName, type AvatarProps, type AvatarSize } from "./avatar";
